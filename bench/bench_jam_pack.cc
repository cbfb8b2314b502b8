// Packs a JAM base of 16,000 messages with full reply chains (every
// message but the first replies to an earlier one) and compares it with a
// plain copy of its four files: read, written under new names, flushed and
// renamed over the old ones, as the pack's switch-over does.
// Usage: bench_jam_pack [directory] [count] [runs]
// The base is made in a fresh directory below `directory` (default /tmp)
// and removed afterwards. Prints the median of the runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/message_record.h"
#include "msgbase/jam/jam_pack.h"
#include "msgbase/jam/jam_write.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

using namespace morvo;

namespace {

// WriteBase builds a base whose messages are linked by MSGID and REPLY lines, and main then
// alternates PackJamBase and CopyBase on it, timing each. Both work on the same files in place, so
// each pack after the first gets a base that has been packed and copied before. After the last run
// the headers are read back, and the count of those with a parent decides the exit status.
constexpr const char* kExts[] = {".jhr", ".jdt", ".jdx", ".jlr"};

bool WriteBase(const std::string& base, long count) {
  JamContext jam;
  if (!JamInit(jam, base.c_str(), kJamWorkBufferSize) || !JamCreate(jam)) return false;
  // Set before the first write and ended by JamEndHold after the last one; its result decides
  // whether the base counts as written.
  jam.holdLock = jam.bufferAppends = true;
  std::string body;
  for (int line = 0; line < 16; ++line)
    body += "A line of an ordinary echomail message, some sixty bytes long.\r";
  body += "--- bench\r * Origin: Benchmark system (2:280/1)\r";
  auto message = std::make_unique<MessageRecord>();
  // A fixed seed gives the same reply chains each time for a given count.
  std::uint64_t seed = 16000;
  for (long i = 0; i < count; ++i) {
    *message = MessageRecord{};
    SetFixedText(message->fromName, sizeof message->fromName, "Bench Writer");
    SetFixedText(message->toName, sizeof message->toName, "All");
    SetFixedText(message->subject, sizeof message->subject, "Re: Benchmark thread");
    message->year = 2026;
    message->month = 12;
    message->day = 20;
    char head[160];
    int n = std::snprintf(head, sizeof head, "\x01MSGID: 2:280/1 %08lx\r", i);
    if (i > 0) {
      // A linear congruential step; the unsigned product wraps modulo 2^64, which is intended. The
      // low bits of such a generator repeat quickly, so the shift by 33 uses the upper 31.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The remainder is 0 to i - 1, so a parent is a message already written: message 1 can reply
      // only to message 0, message 2 to 0 or 1.
      const long parent = static_cast<long>((seed >> 33) % static_cast<std::uint64_t>(i));
      // Appended behind the 25 characters of the MSGID line, in the same number format, so that it
      // repeats the parent's MSGID exactly.
      std::snprintf(head + n, sizeof head - static_cast<std::size_t>(n),
                    "\x01REPLY: 2:280/1 %08lx\r", parent);
    }
    const std::string text = head + body;
    std::memcpy(message->text, text.data(), text.size() + 1);
    if (!WriteJamMessage(jam, *message, true)) return false;
  }
  const bool ok = JamEndHold(jam);
  JamDeinit(jam);
  return ok;
}

// Copies the four files of `base` under work names, flushed, and renames
// them over the originals.
bool CopyBase(const std::string& base) {
  for (const char* ext : kExts) {
    std::string data;
    if (plat::ReadWholeFile(base + ext, data) != plat::kDosOk) return false;
    // Skipping two characters drops the ".j": echo.jhr is copied to echo.cphr, echo.jdx to
    // echo.cpdx.
    const std::string work = base + ".cp" + (ext + 2);
    plat::DosFile f;
    if (plat::DosFile::Open(work, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate,
                            plat::Share::DenyNone, f) != plat::kDosOk)
      return false;
    if (!f.Write(Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())) ||
        !f.Flush() || f.Close() != plat::kDosOk)
      return false;
  }
  // Renaming waits until all four copies are written, flushed and closed, so a failure while
  // copying leaves the originals as they were.
  for (const char* ext : kExts)
    if (plat::ReplaceFile(base + ".cp" + (ext + 2), base + ext) != plat::kDosOk) return false;
  return true;
}

// Takes a copy, so the caller's order is kept. With an even number of runs the upper middle value
// is returned: 30 for 10, 20, 30, 40. The list must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string parent = argc > 1 ? argv[1] : "/tmp";
  const long count = argc > 2 ? std::atol(argv[2]) : 16000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const std::string dir =
      plat::JoinPath(parent, "morvo-bench-pack-" + std::to_string(plat::ProcessId()));
  if (plat::MakeDirectory(dir) != 0) {
    std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    return 1;
  }
  const std::string base = plat::JoinPath(dir, "echo");
  if (!WriteBase(base, count)) {
    std::fprintf(stderr, "cannot write the base\n");
    return 1;
  }
  std::uint64_t bytes = 0;
  for (const char* ext : kExts) {
    std::uint64_t size = 0;
    (void)plat::GetFileSize(base + ext, size);
    bytes += size;
  }
  AreaRecord area;
  SetFixedText(area.areaName, sizeof area.areaName, "BENCH.ECHO");
  SetFixedText(area.jamPath, sizeof area.jamPath, base);
  // Keeps the pack's console output out of the report, yet at hand to be printed if a pack fails.
  std::string console;
  plat::SetConsoleCapture(&console, false);
  std::vector<double> pack, copy;
  for (int r = 0; r < runs; ++r) {
    std::int64_t t = plat::MonotonicMs();
    std::uint64_t saved = 0;
    if (PackJamBase(area, 0, saved) != 0) {
      // The capture points at a local string, so it is taken off before each return from here on.
      plat::SetConsoleCapture(nullptr, false);
      std::fprintf(stderr, "pack failed:\n%s", console.c_str());
      return 1;
    }
    pack.push_back(static_cast<double>(plat::MonotonicMs() - t));
    t = plat::MonotonicMs();
    // Copies the base as the pack just left it, so both figures of a run belong to nearly the same
    // amount of data.
    if (!CopyBase(base)) {
      plat::SetConsoleCapture(nullptr, false);
      std::fprintf(stderr, "copy failed\n");
      return 1;
    }
    copy.push_back(static_cast<double>(plat::MonotonicMs() - t));
  }
  plat::SetConsoleCapture(nullptr, false);
  // The chains came out whole: every message but the first has a parent.
  JamContext jam;
  long linked = 0;
  if (JamInit(jam, base.c_str(), kJamWorkBufferSize) && JamOpen(jam)) {
    // Message numbers start at 1 here, while WriteBase counts from 0; number 1 is the message
    // without a parent.
    for (long n = 1; n <= count; ++n)
      if (JamReadHeader(jam, static_cast<std::uint32_t>(n), false) && jam.header.replyTo != 0) ++linked;
  }
  JamDeinit(jam);
  const double p = Median(pack), c = Median(copy);
  std::printf("%ld messages, %.1f MB in four files; %ld with a parent\n", count,
              static_cast<double>(bytes) / 1e6, linked);
  std::printf("pack  %7.1f ms (median of %d)\ncopy  %7.1f ms\npack/copy %.2f\n", p, runs, c,
              c > 0 ? p / c : 0.0);
  for (const char* ext : kExts) (void)plat::DeleteFile(base + ext);
  (void)plat::RemoveDirectory(dir);
  // For 16,000 messages 15,999 must have a parent. If the base cannot be opened, the count stays
  // 0.
  return linked == count - 1 ? 0 : 1;
}
