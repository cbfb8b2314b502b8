// The JAM scan: ECHOMAIL.JAM, the rescans of whole areas and the export of
// one JAM base.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/area_record.h"
#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/shared_buffers.h"
#include "common/switches.h"
#include "common/text_lines.h"
#include "msgbase/jam/jam_base.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "tosser/scan/export_message.h"
#include "tosser/scan/scan_batch.h"
#include "tosser/scan/scan_jam.h"
#include "tosser/scan/scan_list.h"
#include "tosser/scan/scan_state.h"
#include "tosser/tables/area_table.h"

namespace morvo {
namespace {

constexpr std::size_t kLineMax = 127;    // the characters a line of ECHOMAIL.JAM may hold
constexpr std::size_t kKludgeDataMax = 1024;  // bytes of one subfield taken into a kludge line

void JamFailure(const char* text) {
  plat::StartNewLine();
  LogMessage(text, kLogError);
  gTossError = kTossErrorJam;
}

bool Outgoing(const JamMessageHeader& h) {
  return (h.attribute & kJamTypeEcho) && (h.attribute & kJamLocal) &&
         !(h.attribute & (kJamDeleted | kJamSent));
}

// The filter of the scans: outgoing, and not exported already in this run.
int OutgoingNotPending(JamContext& jam, void* user) {
  if (JamOutgoingFilter(jam) != 0) return 2;
  const std::string& base = *static_cast<const std::string*>(user);
  return JamMarkPending(base, jam.currentMsg) ? 2 : 0;
}

// Copies subfield data up to a NUL, CR or LF and at most `max` bytes.
std::string_view SubfieldText(const JamSubfieldView& sf, std::size_t max) {
  std::size_t n = 0;
  const std::size_t limit = sf.length < max ? sf.length : max;
  while (n < limit && sf.data[n] != 0 && sf.data[n] != '\r' && sf.data[n] != '\n') ++n;
  return std::string_view(reinterpret_cast<const char*>(sf.data), n);
}

void CopyName(char* out, std::size_t size, std::string_view text) {
  SetFixedText(out, size, text.substr(0, size - 1));
}

// A kludge line of `prefix`, the data and CR; nothing when it does not fit.
void PutKludge(MessageRecord& m, const char* prefix, std::string_view data, bool atEnd) {
  std::string line = prefix;
  line.append(data);
  line.push_back('\r');
  if (!atEnd) {
    (void)InsertText(m.text, sizeof m.text, line);
    return;
  }
  std::size_t len = std::strlen(m.text);
  if (len > 0 && m.text[len - 1] != '\r' && m.text[len - 1] != '\n') line.insert(line.begin(), '\r');
  (void)InsertTextAt(m.text, sizeof m.text, m.text + len, line);
}

// Seconds since 1970, read without a time zone, as a date.
void DateOf(std::uint32_t t, MessageRecord& m) {
  std::uint32_t days = t / 86400u;
  const std::uint32_t secs = t % 86400u;
  unsigned year = 1970;
  auto leap = [](unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  while (days >= (leap(year) ? 366u : 365u)) days -= leap(year++) ? 366u : 365u;
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned month = 0;
  for (;;) {
    const unsigned length = kDays[month] + (month == 1 && leap(year) ? 1u : 0u);
    if (month == 11 || days < length) break;
    days -= length;
    ++month;
  }
  m.year = static_cast<std::uint16_t>(year);
  m.month = static_cast<std::uint16_t>(month + 1);
  m.day = static_cast<std::uint16_t>(days + 1);
  m.hour = static_cast<std::uint16_t>(secs / 3600u);
  m.minute = static_cast<std::uint16_t>(secs / 60u % 60u);
  m.second = static_cast<std::uint16_t>(secs % 60u);
}

// The current message of `jam` (header, subfields in the work buffer) as a
// message record. False when its text cannot be read.
bool ReadJamRecord(JamContext& jam, MessageRecord& m) {
  m.fromName[0] = m.toName[0] = m.subject[0] = 0;
  m.dateText[0] = m.dateOut[0] = 0;
  m.attribute = m.cost = 0;
  m.origin = m.destination = NodeAddress{};
  m.text[0] = m.seenBy[0] = m.tinySeenBy[0] = m.path[0] = 0;
  const JamMessageHeader& h = jam.header;
  // Room for the kludge lines of the subfields held (never more than were
  // read) and for the lines Scan adds.
  const std::size_t held = h.subfieldLen < jam.workFill ? h.subfieldLen : jam.workFill;
  const std::size_t reserve = 256 + held;
  const std::size_t limit = sizeof m.text - 1 > reserve ? sizeof m.text - 1 - reserve : 0;
  std::uint32_t got = 0;
  if (limit > 0 && !JamReadText(jam, reinterpret_cast<std::uint8_t*>(m.text),
                                static_cast<std::uint32_t>(limit), true, &got))
    return false;
  m.text[got] = 0;

  const Bytes block(jam.workBuffer.get(), held);
  std::size_t pos = 0;
  JamSubfieldView sf{};
  while (JamNextSubfield(block, pos, sf)) {
    const std::string_view data = SubfieldText(sf, kKludgeDataMax);
    switch (sf.id) {
      case kJamSfSenderName: CopyName(m.fromName, sizeof m.fromName, data); break;
      case kJamSfReceiverName: CopyName(m.toName, sizeof m.toName, data); break;
      case kJamSfSubject: CopyName(m.subject, sizeof m.subject, data); break;
      case kJamSfMsgId: PutKludge(m, "\x01MSGID: ", data, false); break;
      case kJamSfReplyId: PutKludge(m, "\x01REPLY: ", data, false); break;
      case kJamSfPid: PutKludge(m, "\x01PID: ", data, false); break;
      case kJamSfFlags: PutKludge(m, "\x01" "FLAGS ", data, false); break;
      case kJamSfTzUtc: PutKludge(m, "\x01TZUTC: ", data, false); break;
      case 8: PutKludge(m, "\x01Via ", data, true); break;
      case kJamSfSeenBy2d: PutKludge(m, "SEEN-BY: ", data, true); break;
      case kJamSfPath2d: PutKludge(m, "\x01PATH: ", data, true); break;
      default: break;
    }
  }
  DateOf(h.dateWritten, m);
  struct Bit {
    std::uint32_t jam;
    std::uint16_t message;
  };
  static const Bit kBits[] = {{0x00000001, 0x0100}, {0x00000002, 0x0020}, {0x00000004, 0x0001},
                              {0x00000020, 0x0080}, {0x00000080, 0x0200}, {0x00000100, 0x0002},
                              {0x00001000, 0x0800}, {0x00002000, 0x0010}, {0x00010000, 0x1000}};
  for (const Bit& b : kBits)
    if (h.attribute & b.jam) m.attribute = static_cast<std::uint16_t>(m.attribute | b.message);
  if (h.attribute & 0x0000C600u) {
    std::string flags = "\x01" "FLAGS";
    if (h.attribute & 0x00000400u) flags += " DIR";
    if (h.attribute & 0x00000200u) flags += " IMM";
    if (h.attribute & 0x00008000u) flags += " KFS";
    if (h.attribute & 0x00004000u) flags += " TFS";
    flags += '\r';
    (void)InsertText(m.text, sizeof m.text, flags);
  }
  return true;
}

// Exports the current message of `jam` of area `a`; true when it was.
bool ExportCurrent(JamContext& jam, const std::string& base, int a) {
  MessageRecord* m = gMessage;
  if (m == nullptr) return false;
  if (!ReadJamRecord(jam, *m)) {
    JamFailure("Unable to read the JAM messagebase");
    return false;
  }
  char progress[24];
  std::snprintf(progress, sizeof progress, " (%lu) ", static_cast<unsigned long>(jam.currentMsg));
  plat::PrintText(progress);
  if (ExportMessage(*m, 0, a) != 0) {
    gTossError |= kTossErrorDisk;
    plat::SetColumn(0);
    return false;
  }
  AddJamMark(base, JamSentMarkOf(jam.header, jam.index.hdrOffset));
  if (ScanBatchFull()) (void)FinishScanBatch();
  return true;
}

bool Stopped() { return gTossError != 0 || gStopFlag != 0; }

// The bases the JAM scan keeps open while it runs (an editor lists the
// messages of many areas in turn in ECHOMAIL.JAM), the least recently used
// closed first. They only read: the sent marks use contexts of their own.
constexpr std::size_t kOpenBasesMax = 64;  // four descriptors each
struct ScanBase {
  std::unique_ptr<JamContext> jam;
  std::string identity;
  std::uint64_t used = 0;
};
std::vector<ScanBase> gBases;
std::uint64_t gBaseClock = 0;
const JamContext* gInUse = nullptr;  // the base ExportJamArea works on

void CloseBase(ScanBase& b) {
  if (!JamClose(*b.jam)) JamFailure("Unable to close the JAM messagebase");
  if (!JamDeinit(*b.jam)) JamFailure("Unable to deinitialize the JAM messagebase");
}

void CloseScanBases() {
  for (ScanBase& b : gBases) CloseBase(b);
  gBases.clear();
}

// The open base of `path` (identity `identity`), opened when needed.
// nullptr when it does not exist (nothing to send) or cannot be opened
// (logged, gTossError 14).
JamContext* OpenBase(const char* path, const std::string& identity) {
  for (ScanBase& b : gBases) {
    if (b.identity != identity) continue;
    b.used = ++gBaseClock;
    return b.jam.get();
  }
  auto jam = std::make_unique<JamContext>();
  if (!JamInit(*jam, path, kJamWorkBufferSize)) {
    JamFailure("Unable to initialize the JAM messagebase");
    return nullptr;
  }
  // With no descriptor left the platform's releaser closes other files
  // (ReleaseScanJamBase among them) and the open is tried again.
  if (!JamOpen(*jam)) {
    // A base never written to (nor its directory) holds nothing to send.
    const bool missing = jam->osError == plat::kFileNotFound || jam->osError == plat::kPathNotFound;
    (void)JamDeinit(*jam);
    if (!missing) JamFailure("Unable to open the JAM messagebase");
    return nullptr;
  }
  if (gBases.size() >= kOpenBasesMax) {
    auto oldest = std::min_element(gBases.begin(), gBases.end(),
                                   [](const ScanBase& a, const ScanBase& b) { return a.used < b.used; });
    CloseBase(*oldest);
    gBases.erase(oldest);
  }
  gBases.push_back(ScanBase{std::move(jam), identity, ++gBaseClock});
  return gBases.back().jam.get();
}

// The areas by the identity of their JAM base, the first of each.
class ListedAreas {
 public:
  explicit ListedAreas(const AreaTable& areas) : areas_(areas) {}
  int Find(std::string_view path) {
    if (!built_) {
      built_ = true;
      for (std::size_t i = 0; i < areas_.count; ++i)
        if (areas_.entries[i].jamPath[0] != 0)
          byBase_.emplace(JamBaseIdentity(areas_.entries[i].jamPath), static_cast<int>(i));
    }
    const auto it = byBase_.find(JamBaseIdentity(path));
    return it == byBase_.end() ? -1 : it->second;
  }

 private:
  const AreaTable& areas_;
  bool built_ = false;
  std::unordered_map<std::string, int> byBase_;
};

// One line of ECHOMAIL.JAM: the path before the last blank and the number
// after it. False for a line that cannot be used.
bool ParseListLine(std::string_view line, std::string& path, std::uint32_t& number) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const std::size_t blank = line.find_last_of(' ');
  if (line.size() > kLineMax || blank == std::string_view::npos || blank == 0) return false;
  const std::string_view digits = line.substr(blank + 1);
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 0xFFFFFFFFu) return false;
  }
  std::string_view p = line.substr(0, blank);
  while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
  path.assign(p);
  number = static_cast<std::uint32_t>(n);
  return !path.empty();
}

}  // namespace

int JamOutgoingFilter(JamContext& jam) { return Outgoing(jam.header) ? 0 : 2; }

unsigned ExportJamArea(const char* path, std::uint32_t first, int area) {
  const std::string& base = JamBaseIdentity(path);
  JamContext* open = OpenBase(path, base);
  if (open == nullptr) return 0;
  JamContext& jam = *open;
  gInUse = open;
  unsigned count = 0;
  if (first != 0) {
    // Exactly the listed message, when it still waits.
    if (!JamMarkPending(base, first) && JamReadHeader(jam, first, true) && Outgoing(jam.header) &&
        ExportCurrent(jam, base, area))
      ++count;
  } else {
    std::uint32_t from = jam.info.baseMsgNum;
    while (!Stopped() && JamScan(jam, from, true, &OutgoingNotPending,
                                 const_cast<std::string*>(&base))) {
      if (ExportCurrent(jam, base, area)) ++count;
      if (jam.currentMsg == 0xFFFFFFFFu) break;
      from = jam.currentMsg + 1;
    }
  }
  gInUse = nullptr;
  return count;
}

bool ReleaseScanJamBase() {
  auto oldest = gBases.end();
  for (auto it = gBases.begin(); it != gBases.end(); ++it)
    if (it->jam.get() != gInUse && (oldest == gBases.end() || it->used < oldest->used)) oldest = it;
  if (oldest == gBases.end()) return false;
  (void)JamClose(*oldest->jam);
  (void)JamDeinit(*oldest->jam);
  gBases.erase(oldest);
  return true;
}

void ScanJamBases(std::uint32_t mask) {
  RunTables* tables = ScanPieces().tables;
  if (tables == nullptr) return;
  AreaTable& areas = tables->areas;
  bool anyJam = false;
  for (std::size_t i = 0; i < areas.count; ++i) {
    areas.entries[i].options = static_cast<std::uint16_t>(areas.entries[i].options & ~static_cast<unsigned>(kAreaRunTimeMark));
    anyJam = anyJam || areas.entries[i].jamPath[0] != 0;
  }
  if (!anyJam) return;
  plat::PrintText("Scanning JAM message bases for outgoing messages...\n");
  const bool all = (gConfig.mbOptions & kMbScanAlways) || (mask & SwitchBit('S'));
  unsigned count = 0, problems = 0;
  if (!all) {
    ExportList list;
    if (ReadExportList("ECHOMAIL.JAM", list)) {
      ListedAreas listed(areas);
      std::string_view text(list.data);
      const std::size_t eof = text.find('\x1A');
      if (eof != std::string_view::npos) text = text.substr(0, eof);
      bool unusable = false;
      while (!text.empty() && !Stopped()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string path;
        std::uint32_t number = 0;
        if (!ParseListLine(line, path, number)) {
          // Which message it meant is unknown: every area is scanned whole.
          unusable = true;
          continue;
        }
        const int a = listed.Find(path);
        if (number == 0 || a < 0 || (areas.entries[a].options & kAreaRunTimeMark)) continue;
        AreaEntry& area = areas.entries[a];
        if (ExportJamArea(area.jamPath, number, a) == 1) {
          ++count;
        } else {
          ++problems;
          area.options |= kAreaRunTimeMark;
        }
      }
      if (unusable) {
        ++problems;
        for (std::size_t i = 0; i < areas.count; ++i)
          if (areas.entries[i].jamPath[0] != 0) areas.entries[i].options |= kAreaRunTimeMark;
      }
      // The list goes only once the marks of its last batch are made.
      if (!Stopped()) (void)SettleScanBatches();
      if (!Stopped()) DeleteExportList(list);
    }
  }
  if (problems != 0 || all) {
    bool shown = false;
    for (std::size_t i = 0; i < areas.count && !Stopped(); ++i) {
      AreaEntry& area = areas.entries[i];
      if (area.jamPath[0] == 0 || (!all && !(area.options & kAreaRunTimeMark))) continue;
      if (!shown) plat::PrintText(all ? "Rescanning all JAM areas\n" : "Rescanning selected JAM areas\n");
      shown = true;
      std::string line = "Scanning JAM area ";
      line.append(area.tag, FixedLength(area.tag, sizeof area.tag));
      line += "...\n";
      plat::PrintText(line);
      count += ExportJamArea(area.jamPath, 0, static_cast<int>(i));
    }
  }
  CloseScanBases();
  EndScanBatches();
  gRunStats.reported.jamMessages = count;
  if (count == 0) {
    plat::SetColumn(0);
    plat::PrintText("No new outgoing messages\n\n");
  } else {
    plat::StartNewLine();
  }
}

}  // namespace morvo
