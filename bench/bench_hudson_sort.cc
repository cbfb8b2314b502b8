// SortAndLink on a full Hudson base: 32,767 headers, of which the last
// 20,000 are new (stored through the toss append path in random order over
// 50 boards, 2,000 subjects and a month of dates), sorted with "Use
// subject" and all linked. Reports the median of five runs, each on a
// fresh copy of the base, for headers with the subject cache (as this
// system stores them) and without it (CRCs and dates from the texts), and
// a floor: reading the header file and writing the three files once, each
// flushed, as the sort must at least do.
//
//   bench_hudson_sort [directory]   (default: a directory under /tmp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/hudson/hudson_sort.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

using namespace morvo;

namespace {

constexpr std::uint32_t kHeaders = 32767;
constexpr std::uint32_t kNew = 20000;
const char* const kFiles[] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                              "MSGINFO.BBS"};

double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Copy(const std::string& from, const std::string& to) {
  std::string data;
  if (plat::ReadWholeFile(from, data) != plat::kDosOk) return false;
  plat::DosFile f;
  if (plat::DosFile::Open(to, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate,
                          plat::Share::DenyNone, f) != plat::kDosOk)
    return false;
  return f.Write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// The base, stored as the tosser stores it; without `cache` every subject
// cache is broken afterwards, as for headers another program wrote.
bool MakeBase(const std::string& dir, bool cache) {
  (void)plat::MakeDirectory(dir);
  for (const char* f : kFiles) (void)plat::DeleteFile(plat::JoinPath(dir, f));
  HudsonOptions options;
  options.baseDir = dir;
  options.runStartTime = 1'700'000'000;
  HudsonToss toss;
  OpenHudsonForToss(options, toss);
  auto m = std::make_unique<MessageRecord>();
  std::mt19937 rng(7);
  for (std::uint32_t k = 0; k < kHeaders; ++k) {
    std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
    std::snprintf(m->fromName, sizeof m->fromName, "Sender %u", static_cast<unsigned>(rng() % 500));
    std::strcpy(m->toName, "All");
    const unsigned subject = static_cast<unsigned>(rng() % 2000);
    std::snprintf(m->subject, sizeof m->subject, "%sTopic number %u of the bench",
                  rng() % 3 == 0 ? "Re: " : "", subject);
    std::strcpy(m->text, "AREA:BENCH\rShort text.\r");
    m->year = 2026;
    m->month = 3;
    m->day = 1 + static_cast<std::uint16_t>(rng() % 28);
    m->hour = static_cast<std::uint16_t>(rng() % 24);
    m->minute = static_cast<std::uint16_t>(rng() % 60);
    const unsigned board = 1 + static_cast<unsigned>(rng() % 50);
    if (AddHudsonMessage(toss, *m, board, false) != 0) return false;
    if (k % 1000 == 999 && CommitHudsonPacket(toss) != 0) return false;
  }
  if (CommitHudsonPacket(toss) != 0) return false;
  CloseHudsonForToss(toss);
  if (cache) return true;
  std::string hdr;
  if (plat::ReadWholeFile(plat::JoinPath(dir, "MSGHDR.BBS"), hdr) != plat::kDosOk) return false;
  for (std::size_t at = 0; at + kHudsonHeaderSize <= hdr.size(); at += kHudsonHeaderSize)
    hdr[at + kHudsonHeaderSize - 1] ^= 0x5A;  // the check value no longer holds
  plat::DosFile f;
  return plat::DosFile::Open(plat::JoinPath(dir, "MSGHDR.BBS"), plat::kOpenWrite,
                             plat::Share::DenyNone, f) == plat::kDosOk &&
         f.Write(std::span(reinterpret_cast<const std::uint8_t*>(hdr.data()), hdr.size()));
}

bool Fresh(const std::string& master, const std::string& work) {
  (void)plat::MakeDirectory(work);
  for (const char* f : kFiles) {
    if (!Copy(plat::JoinPath(master, f), plat::JoinPath(work, f))) return false;
  }
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double TimeSort(const std::string& master, const std::string& work) {
  std::vector<double> runs;
  for (int r = 0; r < 5; ++r) {
    if (!Fresh(master, work)) return -1;
    HudsonOptions options;
    options.baseDir = work;
    options.sortNew = options.useSubject = options.updateReplyChains = true;
    std::string shown;
    plat::SetConsoleCapture(&shown, false);
    const double t0 = NowMs();
    SortAndLink(options, kHeaders - kNew, false);
    const double t1 = NowMs();
    plat::SetConsoleCapture(nullptr, false);
    if (shown.find("New messages have been sorted") == std::string::npos) return -1;
    runs.push_back(t1 - t0);
  }
  return Median(runs);
}

// Reads MSGHDR and writes three files of the sizes the sort writes, each flushed.
double TimeFloor(const std::string& master, const std::string& work) {
  std::vector<double> runs;
  for (int r = 0; r < 5; ++r) {
    if (!Fresh(master, work)) return -1;
    const double t0 = NowMs();
    std::string hdr;
    if (plat::ReadWholeFile(plat::JoinPath(work, "MSGHDR.BBS"), hdr) != plat::kDosOk) return -1;
    const std::size_t sizes[] = {hdr.size(), kHeaders * kHudsonIdxSize,
                                 kHeaders * kHudsonToIdxSize};
    const char* names[] = {"A.OUT", "B.OUT", "C.OUT"};
    for (int i = 0; i < 3; ++i) {
      plat::DosFile f;
      if (plat::DosFile::Open(plat::JoinPath(work, names[i]), plat::kOpenWrite | plat::kOpenCreate,
                              plat::Share::DenyNone, f) != plat::kDosOk ||
          !f.Write(std::span(reinterpret_cast<const std::uint8_t*>(hdr.data()), sizes[i])) ||
          !f.Flush())
        return -1;
    }
    runs.push_back(NowMs() - t0);
    for (const char* n : names) (void)plat::DeleteFile(plat::JoinPath(work, n));
  }
  return Median(runs);
}

}  // namespace

int main(int argc, char** argv) {
  plat::PinLocalZone();  // as the programs do
  const std::string root =
      argc > 1 ? argv[1] : "/tmp/bench_hudson_sort_" + std::to_string(plat::ProcessId());
  (void)plat::MakeDirectory(root);
  std::printf("SortAndLink: %u headers, %u new, Use subject, all linked; median of 5 runs\n",
              static_cast<unsigned>(kHeaders), static_cast<unsigned>(kNew));
  for (bool cache : {true, false}) {
    const std::string master = plat::JoinPath(root, cache ? "cached" : "uncached");
    const std::string work = plat::JoinPath(root, "work");
    if (!MakeBase(master, cache)) {
      std::fprintf(stderr, "cannot build the base\n");
      return 1;
    }
    const double sort = TimeSort(master, work);
    const double floor = TimeFloor(master, work);
    if (sort < 0 || floor < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    std::printf("  %-22s sort %7.1f ms   floor %7.1f ms   ratio %.2f\n",
                cache ? "with subject cache" : "without subject cache", sort, floor, sort / floor);
    for (const std::string& dir : {master, work}) {
      for (const char* f : kFiles) (void)plat::DeleteFile(plat::JoinPath(dir, f));
      (void)plat::RemoveDirectory(dir);
    }
  }
  (void)plat::RemoveDirectory(root);
  return 0;
}
