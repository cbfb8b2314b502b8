// The compression record: text lines "<key> <value>", the first
// "MORVO PACK 1", the last "end", so that a record cut short is known.
#include "tosser/bundles/pack_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common/run_paths.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// Stores and reloads the description of one compression, so that a later run can tell what a
// killed one was doing. WritePackRecord and ReadPackRecord share the key names and number formats,
// so a change to one needs the other. There is a single file, SystemFile(kPackRecordName), and
// each write truncates what it held. The reader accepts a record only with the right first line, a
// complete "end" line and the three paths it cannot do without.
constexpr char kFirstLine[] = "MORVO PACK 1";

// Four decimal numbers with blanks between, such as "2 5020 1042 7", the form ParseAddress reads
// back. The longest takes 23 characters, so the buffer suffices.
std::string Address(const NodeAddress& a) {
  char text[32];
  std::snprintf(text, sizeof text, "%u %u %u %u", a.zone, a.net, a.node, a.point);
  return text;
}

// `a` is left alone unless all four numbers are there.
bool ParseAddress(const std::string& text, NodeAddress& a) {
  unsigned z = 0, n = 0, f = 0, p = 0;
  if (std::sscanf(text.c_str(), "%u %u %u %u", &z, &n, &f, &p) != 4) return false;
  a = NodeAddress{static_cast<std::uint16_t>(z), static_cast<std::uint16_t>(n),
                  static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(p)};
  return true;
}

}  // namespace

bool WritePackRecord(const PackRecord& r) {
  // A line break inside a value would split it into two lines, the second read as a key of its
  // own. The refusal comes before the file is opened, so an earlier record stays as it was.
  for (const std::string* text : {&r.packet, &r.bundle, &r.work, &r.flow, &r.sysop})
    if (text->find_first_of("\r\n") != std::string::npos) return false;
  char before[128];
  std::snprintf(before, sizeof before, "%d %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64,
                r.before.exists ? 1 : 0, r.before.device, r.before.inode, r.before.size,
                r.before.modNs);
  std::string text = std::string(kFirstLine) + "\n";
  text += "packet " + r.packet + "\n";
  text += "bundle " + r.bundle + "\n";
  text += "work " + r.work + "\n";
  text += std::string("before ") + before + "\n";
  text += std::string("new ") + (r.isNew ? "1" : "0") + "\n";
  text += "flow " + r.flow + "\n";
  text += "origin " + Address(r.origin) + "\n";
  text += "dest " + Address(r.dest) + "\n";
  text += "status " + std::to_string(r.outStatus) + "\n";
  text += "sysop " + r.sysop + "\n";
  text += "started " + std::to_string(r.started) + "\n";
  text += "end\n";
  plat::DosFile f;
  bool ok = plat::DosFile::Open(SystemFile(kPackRecordName),
                                plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate |
                                    plat::kOpenNoFollow,
                                plat::Share::DenyNone, f) == plat::kDosOk;
  ok = ok && f.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                   text.size()));
  // An opened file is closed even after a failed write, and a failing close makes the whole record
  // count as not written.
  if (f.IsOpen() && f.Close() != plat::kDosOk) ok = false;
  // A partly written record is removed rather than left for the next run to find.
  if (!ok) RemovePackRecord();
  return ok;
}

// Returns 1 with `r` filled, 0 when there is no record, and -1 when one exists but cannot be read
// or is incomplete. After -1, `r` may hold some of the values.
int ReadPackRecord(PackRecord& r) {
  r = PackRecord{};
  const std::string path = SystemFile(kPackRecordName);
  if (!plat::FileExists(path)) return 0;
  std::string text;
  if (plat::ReadWholeFile(path, text) != plat::kDosOk) return -1;
  bool first = true, end = false, ok = true;
  std::size_t at = 0;
  while (at < text.size() && ok && !end) {
    const std::size_t nl = text.find('\n', at);
    // Every line needs its newline, even the last: "end" without one counts as cut short.
    if (nl == std::string::npos) return -1;  // cut short
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (first) {
      ok = line == kFirstLine;
      first = false;
      continue;
    }
    // Whatever follows this line is ignored.
    if (line == "end") {
      end = true;
      continue;
    }
    // Only the first blank separates key and value, so a path containing blanks survives whole. A
    // key with nothing after it gives an empty value, and an unknown key is skipped.
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (key == "packet") r.packet = value;
    else if (key == "bundle") r.bundle = value;
    else if (key == "work") r.work = value;
    else if (key == "flow") r.flow = value;
    else if (key == "sysop") r.sysop = value;
    else if (key == "new") r.isNew = value == "1";
    else if (key == "status") r.outStatus = static_cast<std::uint8_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "started") r.started = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "origin") ok = ParseAddress(value, r.origin);
    else if (key == "dest") ok = ParseAddress(value, r.dest);
    else if (key == "before") {
      int exists = 0;
      std::uint64_t device = 0, inode = 0;
      std::int64_t size = 0, modNs = 0;
      // All five numbers must be present, otherwise the record is rejected.
      ok = std::sscanf(value.c_str(), "%d %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64, &exists,
                       &device, &inode, &size, &modNs) == 5;
      r.before = plat::FileIdentity{exists != 0, device, inode, size, modNs};
    }
  }
  // `flow` and `sysop` may be empty in a valid record; an empty file fails here because `end` was
  // never set.
  return ok && end && !r.packet.empty() && !r.bundle.empty() && !r.work.empty() ? 1 : -1;
}

// The result is ignored, so a caller does not learn whether there was a record to delete.
void RemovePackRecord() { (void)plat::DeleteFile(SystemFile(kPackRecordName)); }

}  // namespace morvo
