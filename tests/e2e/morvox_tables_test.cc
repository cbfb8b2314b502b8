// The real morvox loading the area and node tables: warnings that let the
// run go on, the fatal conditions with their errorlevels, and a node file
// that survives the run whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "common/config_record.h"
#include "common/node_record.h"
#include "common/record_file.h"
#include "platform/dos_names.h"
#include "testing/child_process.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

NodeAddress Addr(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t p = 0) {
  return NodeAddress{z, n, f, p};
}

// Fills exportNodes from slot 0 with no check against the array's size, so the caller must not
// pass more links than it holds; the largest list here has 64. Slots after the last link keep the
// record's default value.
AreaRecord Area(const char* tag, const std::vector<NodeAddress>& links, std::uint16_t aka = 0) {
  AreaRecord r;
  SetFixedText(r.areaName, sizeof r.areaName, tag);
  r.options = kAreaActive;
  r.originAka = aka;
  for (std::size_t i = 0; i < links.size(); ++i) r.exportNodes[i] = links[i];
  return r;
}

// Deletes the old table first, so records from an earlier case can't remain behind a shorter new
// list. A failed ASSERT here leaves only this helper, and the calling test carries on.
void WriteAreas(const std::string& dir, const std::vector<AreaRecord>& areas) {
  (void)plat::DeleteFile(plat::JoinPath(dir, "MORVO.AR"));
  ASSERT_EQ(OpenRecordFile(kAreaFile, dir), 1);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    // The records share one buffer, so it is cleared before each encode to keep the previous
    // area's bytes out of the next one.
    ClearRecordBuffer(kAreaFile);
    EncodeAreaRecord(areas[i], RecordBuffer(kAreaFile));
    ASSERT_EQ(InsertRecord(kAreaFile, static_cast<unsigned>(i)), 1);
  }
  // The file must be closed before morvox starts, because the child process opens it on its own.
  ASSERT_EQ(CloseRecordFile(kAreaFile), 1);
}

testing::ProcessResult Mgr(const testing::TempDir& dir) {
  return testing::RunProcess({testing::BuiltProgram("morvox"), "mgr"}, {"MORVO=" + dir.path()});
}

TEST(MorvoxTables, WarningsLetTheRunGoOn) {
  testing::TempDir dir;
  (void)testing::BuildSystem(dir.path());
  // One area provokes both warnings: the first link is the system's own address, the second a node
  // that the node table lacks.
  WriteAreas(dir.path(), {Area("LOCAL.LINK", {Addr(2, 280, 1), Addr(2, 999, 9)})});
  const testing::ProcessResult r = Mgr(dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line : {"Warning: Can't forward area LOCAL.LINK to a local AKA",
                           "Warning: Node 2:999/9 is not defined in the node manager"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_NE(dir.ReadFile("MORVO.LOG").find(line), std::string::npos) << line;
  }
}

TEST(MorvoxTables, FatalConditionsAndTheNodeFileLeftAlone) {
  testing::TempDir dir;
  (void)testing::BuildSystem(dir.path());
  std::vector<AreaRecord> many;
  char tag[16];
  // 17 areas with 64 links each, no address repeated, make 17 * 64 = 1088 nodes. Sixteen areas
  // would give exactly 1024, which is not yet more than the limit.
  for (std::uint16_t a = 0; a < 17; ++a) {
    std::vector<NodeAddress> links;
    for (std::uint16_t k = 0; k < 64; ++k) {
      links.push_back(
          Addr(2, static_cast<std::uint16_t>(1000 + a), static_cast<std::uint16_t>(k + 1)));
    }
    std::snprintf(tag, sizeof tag, "AREA%02u", static_cast<unsigned>(a));
    many.push_back(Area(tag, links));
  }
  struct Case {
    const char* what;
    std::vector<AreaRecord> areas;
    const char* areaFile;  // raw file contents instead, when not nullptr
    int exitCode;
    const char* shown;
  } cases[] = {
      {"1088 run nodes", many, nullptr, 4, "Can't send mail to more than 1024 nodes in one run"},
      {"undefined origin address",
       {Area("A", {}), Area("B", {}, 7)},
       nullptr,
       4,
       "ERROR: Origin address of area B (AKA 7) is not defined"},
      {"area without a tag",
       {Area("A", {}), Area("", {})},
       nullptr,
       4,
       "One or more area tags are not defined. Please run Sarvek."},
      {"not an area file", {}, "Morvo Node File rev. 1.0", 1, "Bad or old area file"},
  };
  // Taken before the first case and compared byte for byte after each one, so a rewrite in any
  // fatal run shows up.
  const std::string nodeFile = dir.ReadFile("MORVO.NOD");
  for (const Case& c : cases) {
    if (c.areaFile) {
      dir.WriteFile("MORVO.AR", std::string(c.areaFile) + std::string(50, '\0'));
    } else {
      WriteAreas(dir.path(), c.areas);
    }
    const testing::ProcessResult r = Mgr(dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.shown), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(dir.ReadFile("MORVO.NOD"), nodeFile) << c.what << ": the node file is not saved";
  }

  // MORVO.AR still holds the raw text of the last case, so the node file message has to appear
  // even though the area file is bad too.
  dir.WriteFile("MORVO.NOD", std::string(60, 'x'));
  const testing::ProcessResult r = Mgr(dir);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Bad or old node file"), std::string::npos) << r.output;
  EXPECT_EQ(dir.ReadFile("MORVO.NOD"), std::string(60, 'x'));
}

TEST(MorvoxTables, NodeRecordsPastThe512thSurviveARun) {
  testing::TempDir dir;
  (void)testing::BuildSystem(dir.path());
  (void)plat::DeleteFile(plat::JoinPath(dir.path(), "MORVO.NOD"));
  ASSERT_EQ(OpenRecordFile(kNodeFile, dir.path()), 1);
  // Indexes 0 to 529 put 18 records beyond the 512th.
  for (unsigned i = 0; i < 530; ++i) {
    NodeRecord n;
    n.node = Addr(2, 300, static_cast<std::uint16_t>(i + 1));
    n.capability = kCapabilityType2Plus;
    // The byte above 0x7F must come through the run unchanged. The space after it also ends the
    // hex escape, which would otherwise swallow following hex digits.
    std::snprintf(n.sysopName, sizeof n.sysopName, "Sysop \xE9 %u", i);
    ClearRecordBuffer(kNodeFile);
    EncodeNodeRecord(n, RecordBuffer(kNodeFile));
    ASSERT_EQ(InsertRecord(kNodeFile, i), 1);
  }
  ASSERT_EQ(CloseRecordFile(kNodeFile), 1);
  const std::string before = dir.ReadFile("MORVO.NOD");
  const testing::ProcessResult r = Mgr(dir);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string after = dir.ReadFile("MORVO.NOD");
  // Has to be fatal: substr throws when its start lies past the end of a shortened file.
  ASSERT_EQ(after.size(), before.size());
  // Only lastModified in the header may differ.
  EXPECT_EQ(after.substr(0, 42), before.substr(0, 42));
  // Resumes at offset 46, leaving out just the four bytes 42 to 45, so all the records are
  // compared.
  EXPECT_EQ(after.substr(46), before.substr(46));
}

}  // namespace
}  // namespace morvo
