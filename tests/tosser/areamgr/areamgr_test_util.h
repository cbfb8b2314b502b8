// Helpers of the AreaMgr tests: a system directory with its area and node
// files written through the record layer and loaded as the run's tables,
// a configuration with every AreaMgr command allowed, a request run as a
// caller runs it (replies committed), and readers for the replies, the
// AreaMgr log and the area file afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/log.h"
#include "common/message_record.h"
#include "common/record_file.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "common/stored_message.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "testing/system_builder.h"
#include "tests/tosser/tables/tables_test_util.h"
#include "tosser/areamgr/areamgr.h"
#include "tosser/areamgr/areamgr_request.h"
#include "tosser/netmail/netmail_dir.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"

namespace morvo::areamgr_test {

using tables_test::Addr;

inline const NodeAddress kUs = Addr(2, 280, 1), kLink = Addr(2, 280, 10),
                         kOther = Addr(2, 280, 11);

// A downlink with an AreaMgr password and the groups A and B.
inline NodeRecord Downlink(NodeAddress address, const char* password = "SECRET",
                           std::uint32_t groups = 0x3) {
  NodeRecord r = tables_test::Node(address);
  SetFixedText(r.password, sizeof r.password, password);
  SetFixedText(r.sysopName, sizeof r.sysopName, "Lou Link");
  r.groups = groups;
  r.archiver = kArcZip;
  return r;
}

// An area open to AreaMgr in group `group` (a mask) with `links`.
inline AreaRecord MgrArea(const char* tag, std::vector<NodeAddress> links = {},
                          std::uint32_t group = 0x1,
                          std::uint16_t options = kAreaActive | kAreaAreaFix) {
  AreaRecord r = tables_test::Area(tag, std::move(links), options);
  r.group = group;
  return r;
}

// One reply in the netmail directory, read byte for byte.
struct Reply {
  std::uint32_t number = 0;
  std::string from, to, subject, text;
  std::uint16_t attribute = 0;
  std::uint16_t destNet = 0, destNode = 0;
};

class AreaMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    gConfig.akaList[0].address = kUs;
    SetFixedText(gConfig.sysOpName, sizeof gConfig.sysOpName, "Jo Sysop");
    dir.MakeDir("net");
    SetFixedText(gConfig.netPath, sizeof gConfig.netPath, dir.Sub("net/"));
    SetFixedText(gConfig.areaMgrLogName, sizeof gConfig.areaMgrLogName, dir.Sub("AREAMGR.LOG"));
    SetFixedText(gConfig.logName, sizeof gConfig.logName, dir.Sub("MORVO.LOG"));
    dir.WriteFile("MORVO.LOG", "");  // as OpenLog leaves it
    gConfig.mgrOptions = kMgrAllowPlusAll | kMgrAllowActive | kMgrAllowPassword |
                         kMgrAllowPktPwd | kMgrAllowNotify | kMgrAllowCompression;
    SetFixedText(gConfig.zip.command, sizeof gConfig.zip.command, "/usr/bin/zip -j -q");
    SetFixedText(gConfig.arj.command, sizeof gConfig.arj.command, "arj a -e -y");
    SetRunDirectories(dir.path(), dir.path());
    ResetRunStats();
    ResetNetmailDirectoryState();
    ResetLogForTest();
    gTossError = 0;
    gNetmailMoved = 0;
    plat::SetConsoleCapture(&console, false);
    message = std::make_unique<MessageRecord>();
  }
  void TearDown() override {
    plat::SetConsoleCapture(nullptr, false);
    FreeAreaTable(TosserTables());
    FreeNodeTable(TosserTables().nodes);
    SetAreaMgrContinuation(nullptr);
  }

  // Writes the two files and loads them as the run's tables.
  void System(const std::vector<AreaRecord>& areas, const std::vector<NodeRecord>& nodes) {
    tables_test::WriteAreaFile(dir.path(), areas);
    tables_test::WriteNodeFile(dir.path(), nodes);
    FreeAreaTable(TosserTables());
    FreeNodeTable(TosserTables().nodes);
    LoadNodeTable(TosserTables().nodes, dir.path());
    (void)LoadAreaTable(TosserTables(), dir.path(), nullptr);
  }

  // Loads the tables again from the files as they are now.
  void Reload() {
    FreeAreaTable(TosserTables());
    FreeNodeTable(TosserTables().nodes);
    LoadNodeTable(TosserTables().nodes, dir.path());
    (void)LoadAreaTable(TosserTables(), dir.path(), nullptr);
  }

  // Fills the message record with a request from `from` to our address.
  void Request(const std::string& subject, const std::string& text, NodeAddress from = kLink,
               const char* to = "AreaFix") {
    MessageRecord& m = *message;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    SetFixedText(m.fromName, sizeof m.fromName, "Lou Link");
    SetFixedText(m.toName, sizeof m.toName, to);
    SetFixedText(m.subject, sizeof m.subject, subject);
    m.origin = from;
    m.destination = kUs;
    SetFixedText(m.text, sizeof m.text, text);
  }

  // Runs the request in the message record as a caller does: the replies
  // are committed when it was handled.
  int Run() {
    const int rc = ProcessAreaMgrRequest(*message);
    if (rc == 0 && !AreaMgrRequestFailed()) {
      EXPECT_EQ(CommitTemporaryMessages(), 0);
    }
    return rc;
  }
  int Run(const std::string& subject, const std::string& text, NodeAddress from = kLink) {
    Request(subject, text, from);
    return Run();
  }

  // The stored messages of the netmail directory, by number.
  std::vector<Reply> Replies() const {
    std::vector<plat::DirEntry> found;
    (void)plat::FindFiles(dir.Sub("net"), "*.MSG", found);
    std::vector<Reply> out;
    for (const plat::DirEntry& e : found) {
      const std::string data = dir.ReadFile("net/" + e.name);
      if (data.size() < smh::kSize) continue;
      StoredHeader h;
      DecodeStoredHeader(Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), smh::kSize), h);
      Reply r;
      (void)ParseStoredMessageName(e.name, r.number);
      auto text = [](const std::uint8_t* f, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(f), FixedLength(f, n));
      };
      r.from = text(h.fromName, sizeof h.fromName);
      r.to = text(h.toName, sizeof h.toName);
      r.subject = text(h.subject, sizeof h.subject);
      r.attribute = h.attribute;
      r.destNet = h.destNet;
      r.destNode = h.destNode;
      r.text = data.substr(smh::kSize);
      out.push_back(std::move(r));
    }
    std::sort(out.begin(), out.end(), [](const Reply& a, const Reply& b) { return a.number < b.number; });
    return out;
  }

  // The only reply; fails the test when there is not exactly one.
  Reply OnlyReply() const {
    const std::vector<Reply> all = Replies();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Reply{} : all.back();
  }

  // Removes the replies so far.
  void ClearReplies() const {
    std::vector<plat::DirEntry> found;
    (void)plat::FindFiles(dir.Sub("net"), "*.MSG", found);
    for (const plat::DirEntry& e : found) (void)plat::DeleteFile(dir.Sub("net/" + e.name));
  }

  std::string Log() const { return dir.ReadFile("AREAMGR.LOG") + dir.ReadFile("MORVO.LOG"); }

  // The link list of area record `n` as the file holds it now.
  std::vector<NodeAddress> Links(unsigned n) const { return testing::AreaLinksInFile(dir.path(), n); }

  // The node record of `address` as MORVO.NOD holds it now.
  NodeRecord SavedNode(NodeAddress address) const {
    NodeRecord out;
    if (!OpenRecordFile(kNodeFile, dir.path())) return out;
    for (unsigned i = 0; i < RecordHeader(kNodeFile)->totalRecords; ++i) {
      NodeRecord r;
      if (!ReadRecord(kNodeFile, i)) break;
      DecodeNodeRecord(RecordBuffer(kNodeFile), r);
      if (r.node == address) out = r;
    }
    (void)CloseRecordFile(kNodeFile);
    return out;
  }

  testing::TempDir dir;
  std::string console;
  std::unique_ptr<MessageRecord> message;
};

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace morvo::areamgr_test
