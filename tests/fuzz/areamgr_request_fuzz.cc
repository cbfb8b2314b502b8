// Runs any subject and text as an AreaMgr request against a small system
// (three areas, three nodes, one with remote maintenance, an uplink with
// an areas file): it must never crash, every text it leaves must be
// terminated, the area file keeps its record count, and nothing is written
// outside the system directory (nor any file there but the area and node
// files and the replies in the netmail directory).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/message_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/stored_message.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"
#include "tests/fuzz/fuzz_input.h"
#include "tosser/areamgr/areamgr.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"
#include "tosser/tables/run_tables.h"

namespace {

using morvo::fuzz::Require;

// Holds what must outlast a single input: the directory paths, the captured console text, and the
// snapshots of the area file and node table. Setup fills it once, and LLVMFuzzerTestOneInput
// copies the snapshots back before each request.
struct System {
  morvo::testing::TempDir root;
  std::string sys, net;
  std::string areaFile;  // MORVO.AR as written, restored before each input
  std::vector<morvo::NodeRecord> nodes;
  std::string console;
};

// Builds one record file from scratch through the shared record buffer of its kind. The encoder is
// a plain function pointer, so the lambdas passed in cannot capture anything and work from the
// index alone.
void Write(int kind, const std::string& dir, std::size_t count,
           void (*encode)(std::size_t, morvo::MutableBytes)) {
  Require(morvo::OpenRecordFile(kind, dir) == 1);
  Require(morvo::SetRecordCount(kind, static_cast<std::uint16_t>(count)) == 1);
  for (std::size_t i = 0; i < count; ++i) {
    // The buffer is reused for each record, so it is cleared first to keep bytes of record i - 1
    // out of record i.
    morvo::ClearRecordBuffer(kind);
    encode(i, morvo::RecordBuffer(kind));
    Require(morvo::WriteRecord(kind, static_cast<unsigned>(i)) == 1);
  }
  Require(morvo::CloseRecordFile(kind) == 1);
}

// Builds the system on the first call and returns the same one afterwards. The object is never
// deleted, so the console capture's pointer into it stays valid until the process ends.
System& Setup() {
  static System* s = [] {
    auto* out = new System;
    out->sys = out->root.Sub("sys");
    out->root.MakeDir("sys/net");
    out->net = out->sys + "/net";
    morvo::gConfig = morvo::ConfigRecord{};
    morvo::gConfig.akaList[0].address = {2, 280, 1, 0};
    morvo::gConfig.akaList[0].fakeNet = 9999;
    morvo::SetFixedText(morvo::gConfig.sysOpName, sizeof morvo::gConfig.sysOpName, "Jo Sysop");
    morvo::SetFixedText(morvo::gConfig.netPath, sizeof morvo::gConfig.netPath, out->net + "/");
    morvo::gConfig.mgrOptions = 0xF603;  // every command allowed, keep receipts and requests
    morvo::SetFixedText(morvo::gConfig.zip.command, sizeof morvo::gConfig.zip.command, "zip -j");
    morvo::UplinkRecord& u = morvo::gConfig.uplinks[0];
    u.node = {2, 280, 20, 0};
    morvo::SetFixedText(u.fileName, sizeof u.fileName, "UP.NA");
    u.fileType = 1;
    u.groups = 0xFFFFFFFFu;
    out->root.WriteFile("sys/UP.NA", "NEWAREA A new area\r\nOTHER\n");
    morvo::SetRunDirectories(out->sys, out->sys);
    Write(morvo::kAreaFile, out->sys, 3, [](std::size_t i, morvo::MutableBytes b) {
      morvo::AreaRecord r;
      static const char* const tags[] = {"COOKING", "FISHING", "LOCAL"};
      morvo::SetFixedText(r.areaName, sizeof r.areaName, tags[i]);
      r.options = static_cast<std::uint16_t>(i == 2 ? 0x0101 : 0x0801);
      // FISHING gets group bit 0x2 while the nodes below hold only 0x1, so 0x2 & 0x1 is 0 and
      // requests also meet an area outside the sender's groups.
      r.group = i == 1 ? 0x2u : 0x1u;
      // Only the first node, 2:280/10, starts out linked; the other senders begin with no area.
      r.exportNodes[0] = {2, 280, 10, 0};
      morvo::EncodeAreaRecord(r, b);
    });
    Write(morvo::kNodeFile, out->sys, 3, [](std::size_t i, morvo::MutableBytes b) {
      morvo::NodeRecord r;
      // Gives 2:280/10, 2:280/11 and the point 2:280/12.3. The sender table in
      // LLVMFuzzerTestOneInput repeats these numbers, so change both together.
      r.node = {2, 280, static_cast<std::uint16_t>(10 + i), static_cast<std::uint16_t>(i == 2 ? 3 : 0)};
      r.capability = static_cast<std::uint8_t>(i == 2 ? 0 : 1);
      r.options = static_cast<std::uint16_t>(0x0010 | 0x1000 | (i == 1 ? 0x2000 : 0));
      r.groups = 0x1;
      r.outStatus = static_cast<std::uint8_t>(i * 2);
      morvo::SetFixedText(r.password, sizeof r.password, "SECRET");
      morvo::EncodeNodeRecord(r, b);
    });
    // Taken after Write has closed the file, so the snapshot holds the complete header and all
    // three records.
    Require(morvo::plat::ReadWholeFile(out->sys + "/MORVO.AR", out->areaFile) == 0);
    morvo::plat::SetConsoleCapture(&out->console, false);
    morvo::LoadNodeTable(morvo::TosserTables().nodes, out->sys);
    (void)morvo::LoadAreaTable(morvo::TosserTables(), out->sys, nullptr);
    const morvo::NodeTable& t = morvo::TosserTables().nodes;
    out->nodes.assign(t.records, t.records + t.count);
    return out;
  }();
  return *s;
}

// Collects the names into a list before returning, so a caller can delete files while looping over
// them. Subdirectories are included, which is why the checks below expect "sys" and "net".
std::vector<std::string> Names(const std::string& dir) {
  std::vector<morvo::plat::DirEntry> found;
  (void)morvo::plat::FindFiles(dir, "*", found, true);
  std::vector<std::string> names;
  for (const morvo::plat::DirEntry& e : found) names.push_back(e.name);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  System& s = Setup();
  // The same system before every input.
  s.root.WriteFile("sys/MORVO.AR", s.areaFile);
  morvo::NodeTable& nodes = morvo::TosserTables().nodes;
  std::copy(s.nodes.begin(), s.nodes.end(), nodes.records);
  for (const std::string& name : Names(s.net)) (void)morvo::plat::DeleteFile(s.net + "/" + name);
  // Runs after the deletes, so that nothing remembered about the netmail directory refers to files
  // of the previous input.
  morvo::ResetNetmailDirectoryState();
  morvo::ResetRunStats();
  morvo::gTossError = 0;
  s.console.clear();

  static std::unique_ptr<morvo::MessageRecord> m = std::make_unique<morvo::MessageRecord>();
  *m = morvo::MessageRecord{};
  const std::uint8_t steer = size > 0 ? data[0] : 0;
  const std::uint8_t* rest = data;
  std::size_t left = size;
  if (left > 0) {
    ++rest;
    --left;
  }
  // Piece moves rest and left past the subject, so it must run before textSize is worked out. For
  // the bytes 01 03 00 'p' 'w' 'd' 'X', steer is 1, the subject is "pwd" and the text is "X".
  const std::string_view subject = morvo::fuzz::Piece(rest, left);
  const std::size_t textSize = left < sizeof m->text - 1 ? left : sizeof m->text - 1;
  morvo::SetFixedText(m->subject, sizeof m->subject, subject);
  // memcpy adds no terminator; capping the length at one less than the array leaves the last byte
  // as the fresh record had it.
  std::memcpy(m->text, rest, textSize);
  std::strcpy(m->toName, "AreaFix");
  // From one of the three nodes or from one that is not in the node file.
  const std::uint16_t from[4] = {10, 11, 12, 99};
  // A steer of 6 gives 6 % 4 = 2, hence 2:280/12.3, the point in the node table; a remainder of 3
  // gives the unknown node 99.
  m->origin = {2, 280, from[steer % 4], static_cast<std::uint16_t>(steer % 4 == 2 ? 3 : 0)};
  m->destination = {2, 280, 1, 0};

  // The result must be 0 for any input; a request that failed is reported separately by
  // AreaMgrRequestFailed.
  Require(morvo::ProcessAreaMgrRequest(*m) == 0);
  // The search is bounded by the array size, so a lost terminator is caught without reading past
  // the field.
  Require(std::memchr(m->text, 0, sizeof m->text) != nullptr);
  Require(std::memchr(m->subject, 0, sizeof m->subject) != nullptr);
  Require(std::memchr(m->toName, 0, sizeof m->toName) != nullptr);
  // Temporary messages are settled one way or the other before the directory checks, and none
  // carry over into the next input.
  if (!morvo::AreaMgrRequestFailed()) Require(morvo::CommitTemporaryMessages() == 0);
  else morvo::DiscardTemporaryMessages();

  // Nothing but the system's own files, and the area file still whole.
  Require(Names(s.root.path()) == std::vector<std::string>{"sys"});
  for (const std::string& name : Names(s.sys))
    Require(name == "MORVO.AR" || name == "MORVO.NOD" || name == "UP.NA" || name == "net");
  Require(morvo::OpenRecordFile(morvo::kAreaFile, s.sys) == 1);
  // Three is the count Setup wrote: a request may alter area records but not add or remove any.
  Require(morvo::RecordHeader(morvo::kAreaFile)->totalRecords == 3);
  (void)morvo::CloseRecordFile(morvo::kAreaFile);
  for (const std::string& name : Names(s.net)) {
    std::uint32_t number = 0;
    // The parsed number is not used; only whether the name has the form of a stored message
    // matters.
    Require(morvo::ParseStoredMessageName(name, number));
  }
  return 0;
}
