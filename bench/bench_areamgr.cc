// One large AreaMgr request: 1,024 lines (896 areas of a 4,096-area file
// and 128 tags that only an uplink's areas file of 50,000 tags, about
// 1 MiB, has) answered with its status report (eight messages), the
// records written back, the AreaMgr log written line by line and the
// replies committed. Connects and disconnects alternate, so every run
// writes 896 records. Prints the best and median wall time of the runs.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/message_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "common/run_paths.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "tosser/areamgr/areamgr.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"

using namespace morvo;

namespace {

// WriteFiles lays down a node file, an area file and an uplink's tag list in a directory of this
// process. main points gConfig at them, loads the node and area tables once and then times each
// request, whose body RequestText builds with a plus or minus before each tag. The tables stay
// loaded across the runs, so what one run connects is what the next disconnects. The files must be
// there before the tables are loaded.
constexpr unsigned kAreas = 4096, kUplinkTags = 50000, kLocalLines = 896, kUplinkLines = 128;

bool WriteFiles(const std::string& dir) {
  if (!OpenRecordFile(kNodeFile, dir) || !SetRecordCount(kNodeFile, 1)) return false;
  NodeRecord n;
  n.node = NodeAddress{2, 280, 10, 0};
  n.capability = kCapabilityType2Plus;
  n.options = kNodeActive | kNodeForwardRequests;
  // Twenty-six bits, one for each group the areas below are spread over (1 << (a % 26)), so the
  // node's groups cover all of them.
  n.groups = 0x03FFFFFF;
  SetFixedText(n.password, sizeof n.password, "SECRET");
  ClearRecordBuffer(kNodeFile);
  EncodeNodeRecord(n, RecordBuffer(kNodeFile));
  if (!WriteRecord(kNodeFile, 0) || !CloseRecordFile(kNodeFile)) return false;

  if (!OpenRecordFile(kAreaFile, dir) || !SetRecordCount(kAreaFile, kAreas)) return false;
  for (unsigned a = 0; a < kAreas; ++a) {
    AreaRecord r;
    std::snprintf(r.areaName, sizeof r.areaName, "BENCH.AREA.%05u", a);
    r.options = kAreaActive | kAreaAreaFix;
    r.group = 1u << (a % 26);
    // Eight different links per area, in ascending order: area 0 gets nodes 1, 51 and on to 351,
    // area 49 gets 50, 100 and on to 400. All are in net 281, so the requester 2:280/10 is linked
    // to no area at the start.
    for (unsigned k = 0; k < 8; ++k)
      r.exportNodes[k] = NodeAddress{2, 281, static_cast<std::uint16_t>(1 + a % 50 + k * 50), 0};
    // One buffer serves all 4,096 records; clearing it first keeps bytes of the previous area out
    // of this one.
    ClearRecordBuffer(kAreaFile);
    EncodeAreaRecord(r, RecordBuffer(kAreaFile));
    if (!WriteRecord(kAreaFile, a)) return false;
  }
  if (!CloseRecordFile(kAreaFile)) return false;

  std::string areas;
  for (unsigned t = 0; t < kUplinkTags; ++t) {
    char line[48];
    std::snprintf(line, sizeof line, "UPL.%06u Area %u\r\n", t, t);
    areas += line;
  }
  return plat::WriteWholeFileAtomic(plat::JoinPath(dir, "UPLINK.NA"),
                                    std::span<const std::uint8_t>(
                                        reinterpret_cast<const std::uint8_t*>(areas.data()),
                                        areas.size())) == 0;
}

std::string RequestText(char sign) {
  std::string text = "\x01MSGID: 2:280/10 12345678\r";
  char line[48];
  for (unsigned i = 0; i < kLocalLines; ++i) {
    // 4096 / 896 is 4 in whole numbers, so the request names areas 0, 4, 8 and on to 3580, each
    // once. The tag format has to match the one in WriteFiles.
    std::snprintf(line, sizeof line, "%cBENCH.AREA.%05u\r", sign, i * (kAreas / kLocalLines));
    text += line;
  }
  // Tags spread over the whole areas file, the last one at its end.
  for (unsigned i = 0; i < kUplinkLines; ++i) {
    // The step is 50000 / 128 = 390, so the tags run downwards from 49999 to 469. None of them is
    // in the area file.
    std::snprintf(line, sizeof line, "%cUPL.%06u\r", sign,
                  kUplinkTags - 1 - i * (kUplinkTags / kUplinkLines));
    text += line;
  }
  return text;
}

}  // namespace

int main() {
  const std::string dir = "/tmp/morvo-bench-areamgr-" + std::to_string(plat::ProcessId());
  if (plat::MakeDirectory(dir) != 0 || plat::MakeDirectory(dir + "/net") != 0 || !WriteFiles(dir)) {
    std::fprintf(stderr, "cannot prepare %s\n", dir.c_str());
    return 1;
  }
  gConfig.akaList[0].address = NodeAddress{2, 280, 1, 0};
  SetFixedText(gConfig.sysOpName, sizeof gConfig.sysOpName, "Bench Sysop");
  SetFixedText(gConfig.netPath, sizeof gConfig.netPath, dir + "/net/");
  SetFixedText(gConfig.areaMgrLogName, sizeof gConfig.areaMgrLogName, dir + "/AREAMGR.LOG");
  UplinkRecord& u = gConfig.uplinks[0];
  u.node = NodeAddress{2, 280, 20, 0};
  SetFixedText(u.fileName, sizeof u.fileName, "UPLINK.NA");
  u.fileType = 1;
  u.groups = 0x03FFFFFF;
  SetRunDirectories(dir, dir);
  std::string console;
  // Console output is collected in a string, emptied before each run so that it does not grow over
  // the ten requests.
  plat::SetConsoleCapture(&console, false);
  RunTables& tables = TosserTables();
  LoadNodeTable(tables.nodes, dir);
  (void)LoadAreaTable(tables, dir, nullptr);

  constexpr int kRuns = 10;
  std::vector<std::int64_t> times;
  auto message = std::make_unique<MessageRecord>();
  for (int run = 0; run < kRuns; ++run) {
    MessageRecord& m = *message;
    m = MessageRecord{};
    SetFixedText(m.fromName, sizeof m.fromName, "Bench Node");
    SetFixedText(m.toName, sizeof m.toName, "AreaFix");
    // The subject carries the password, so it has to equal the one WriteFiles stored for 2:280/10,
    // the sender set below.
    SetFixedText(m.subject, sizeof m.subject, "SECRET");
    m.origin = NodeAddress{2, 280, 10, 0};
    m.destination = NodeAddress{2, 280, 1, 0};
    SetFixedText(m.text, sizeof m.text, RequestText(run % 2 == 0 ? '+' : '-'));
    console.clear();
    // The message is already built here; the measured time covers the processing and the commit of
    // the replies.
    const std::int64_t start = plat::MonotonicMs();
    // The commit is reached only if the request went through; a failure of either ends the
    // benchmark without a result.
    if (ProcessAreaMgrRequest(m) != 0 || AreaMgrRequestFailed() || CommitTemporaryMessages() != 0) {
      std::fprintf(stderr, "the request failed\n");
      return 1;
    }
    times.push_back(plat::MonotonicMs() - start);
  }
  std::vector<plat::DirEntry> written;
  (void)plat::FindFiles(dir + "/net", "*.MSG", written);
  // Sorted, the first time is the best and index 10 / 2 = 5 the upper of the two middle ones.
  std::sort(times.begin(), times.end());
  std::printf("areamgr: 1024 lines, %u areas, %u uplink tags (%zu replies from %d runs): "
              "best %lld ms, median %lld ms\n",
              kAreas, kUplinkTags, written.size(), kRuns, static_cast<long long>(times.front()),
              static_cast<long long>(times[times.size() / 2]));
  FreeAreaTable(tables);
  FreeNodeTable(tables.nodes);
  for (const plat::DirEntry& e : written) (void)plat::DeleteFile(dir + "/net/" + e.name);
  for (const char* f : {"MORVO.AR", "MORVO.NOD", "UPLINK.NA", "AREAMGR.LOG"})
    (void)plat::DeleteFile(plat::JoinPath(dir, f));
  (void)plat::RemoveDirectory(dir + "/net");
  (void)plat::RemoveDirectory(dir);
  return 0;
}
