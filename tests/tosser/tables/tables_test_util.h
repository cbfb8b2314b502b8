// Helpers of the run table tests: a system directory with MORVO.AR and
// MORVO.NOD written through the record-file layer, a configuration reset
// per test, a recorder standing in for the netmail directory, and stdout
// capture of the log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/message_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"
#include "tosser/tables/area_table.h"
#include "tosser/tables/node_table.h"

namespace morvo::tables_test {

inline NodeAddress Addr(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t p = 0) {
  return NodeAddress{z, n, f, p};
}

inline AreaRecord Area(const char* tag, std::vector<NodeAddress> links = {},
                       std::uint16_t options = kAreaActive) {
  AreaRecord r;
  r.signature = kAreaSignature;
  SetFixedText(r.areaName, sizeof r.areaName, tag);
  SetFixedText(r.originLine, sizeof r.originLine, "A test system");
  r.options = options;
  for (std::size_t i = 0; i < links.size() && i < kAreaExportSize; ++i) r.exportNodes[i] = links[i];
  return r;
}

inline NodeRecord Node(NodeAddress address, std::uint8_t capability = kCapabilityType2Plus) {
  NodeRecord r;
  r.signature = kNodeSignature;
  r.node = address;
  r.capability = capability;
  r.options = kNodeActive;
  return r;
}

// Writes `areas` as MORVO.AR of `dir` (a fresh file in place of any old one).
inline void WriteAreaFile(const std::string& dir, const std::vector<AreaRecord>& areas) {
  (void)plat::DeleteFile(plat::JoinPath(dir, "MORVO.AR"));
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir), 1);
  ASSERT_EQ(SetRecordCount(kAreaFile, static_cast<std::uint16_t>(areas.size())), 1);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    ClearRecordBuffer(kAreaFile);
    EncodeAreaRecord(areas[i], RecordBuffer(kAreaFile));
    ASSERT_EQ(WriteRecord(kAreaFile, static_cast<unsigned>(i)), 1);
  }
  ASSERT_EQ(CloseRecordFile(kAreaFile), 1);
}

inline void WriteNodeFile(const std::string& dir, const std::vector<NodeRecord>& nodes) {
  (void)plat::DeleteFile(plat::JoinPath(dir, "MORVO.NOD"));
  ASSERT_EQ(OpenRecordFile(kNodeFile, dir), 1);
  ASSERT_EQ(SetRecordCount(kNodeFile, static_cast<std::uint16_t>(nodes.size())), 1);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ClearRecordBuffer(kNodeFile);
    EncodeNodeRecord(nodes[i], RecordBuffer(kNodeFile));
    ASSERT_EQ(WriteRecord(kNodeFile, static_cast<unsigned>(i)), 1);
  }
  ASSERT_EQ(CloseRecordFile(kNodeFile), 1);
}

// One netmail as the writer received it.
struct SentNetmail {
  std::string from, to, subject, text;
  NodeAddress origin, destination;
  std::uint16_t attribute = 0;
};

inline std::vector<SentNetmail> gSent;
inline int gNetmailResult = 1;

inline int RecordNetmail(MessageRecord& m) {
  gSent.push_back(
      SentNetmail{m.fromName, m.toName, m.subject, m.text, m.origin, m.destination, m.attribute});
  return gNetmailResult;
}

// A system directory, an empty configuration with a main address and the
// recorder reset.
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConfig = ConfigRecord{};
    gConfig.akaList[0].address = Addr(2, 280, 1);
    SetFixedText(gConfig.sysOpName, sizeof gConfig.sysOpName, "Jo Sysop");
    gSent.clear();
    gNetmailResult = 1;
  }
  void TearDown() override {
    FreeAreaTable(tables);
    FreeNodeTable(tables.nodes);
  }

  // Loads the node table and the area table; returns the area warnings and
  // the log text of both loads.
  int Load(std::string* log = nullptr, LocalNetmailWriter writer = &RecordNetmail) {
    ::testing::internal::CaptureStdout();
    LoadNodeTable(tables.nodes, dir.path());
    int warnings = LoadAreaTable(tables, dir.path(), writer);
    std::string out = ::testing::internal::GetCapturedStdout();
    if (log) *log = out;
    return warnings;
  }

  // For death tests: the log goes to stderr, where EXPECT_EXIT looks.
  void LoadToStderr() {
    std::fflush(stdout);
    dup2(2, 1);
    LoadNodeTable(tables.nodes, dir.path());
    (void)LoadAreaTable(tables, dir.path(), &RecordNetmail);
  }

  testing::TempDir dir;
  RunTables tables;
};

}  // namespace morvo::tables_test
