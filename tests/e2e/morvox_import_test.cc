// The real morvox Import: which stored messages of the netmail directory
// go into the Hudson base, which stay, the log lines, and the base itself.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/stored_message.h"
#include "msgbase/hudson/hudson_records.h"
#include "platform/dos_names.h"
#include "testing/child_process.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// failed comparison in the caller.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stored message to `to` at 280/`destNode` from 2:280/5.
std::string Stored(const std::string& to, std::uint16_t destNode, const std::string& text,
                   std::uint16_t attribute = 0, const std::string& subject = "Hello") {
  StoredHeader h;
  // 12 is the length of the name without its terminating zero, just as 19 is that of the date
  // below. Change the count together with the text.
  std::memcpy(h.fromName, "Alice Sender", 12);
  // Neither this copy nor the next checks a length: a name or subject longer than its header field
  // would write past it.
  std::memcpy(h.toName, to.data(), to.size());
  std::memcpy(h.subject, subject.data(), subject.size());
  std::memcpy(h.dateText, "05 Jun 95  12:30:00", 19);
  // Just net and node are filled in here. The zone is given by the INTL line that the tests put at
  // the start of the text.
  h.origNet = 280;
  h.origNode = 5;
  h.destNet = 280;
  h.destNode = destNode;
  h.attribute = attribute;
  std::uint8_t image[smh::kSize];
  EncodeStoredHeader(h, image);
  // The image is copied by its size, not as a C string, since a binary header may hold zero bytes
  // that would cut it short.
  return std::string(reinterpret_cast<const char*>(image), sizeof image) + text;
}

struct BaseMessage {
  std::string to, subject;
  unsigned board;
};

// Walks MSGHDR.BBS in steps of one header and keeps the file order, which the tests rely on when
// they look at base[0] and base[1]. A missing or empty file gives an empty list.
std::vector<BaseMessage> HudsonMessages(const std::string& baseDir) {
  const std::string bytes = ReadWhole(plat::JoinPath(baseDir, "MSGHDR.BBS"));
  std::vector<BaseMessage> out;
  // The bound is on the end of the record, so an incomplete header at the end of the file is left
  // out instead of being read past the buffer.
  for (std::size_t at = 0; at + kHudsonHeaderSize <= bytes.size(); at += kHudsonHeaderSize) {
    HudsonHeader h;
    DecodeHudsonHeader(std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
                           kHudsonHeaderSize),
                       h);
    char to[40], subject[80];
    (void)GetHudsonText(h.whoTo, sizeof h.whoTo, to, sizeof to);
    (void)GetHudsonText(h.subject, sizeof h.subject, subject, sizeof subject);
    out.push_back({to, subject, h.board});
  }
  return out;
}

// Googletest builds a new fixture for each test, so each starts with its own directory and
// configuration. The program sees just the file on disk: a test that changes config must write it
// again before Run.
class MorvoxImport : public ::testing::Test {
 protected:
  void SetUp() override {
    config = testing::BuildSystem(dir.path());
    config.akaList[1].address = NodeAddress{2, 280, 1, 7};  // a point address without a board
    // Board 10 goes with the address at the same index, akaList[0]. The import lines and the
    // stored board number are checked against it below.
    config.netmailBoard[0] = 10;
    // A fatal failure in SetUp keeps the test body from running on a system that was not written.
    ASSERT_TRUE(testing::WriteConfigFile(dir.path(), config));
  }
  testing::ProcessResult Run(const std::string& cwd = "") {
    return testing::RunProcess({testing::BuiltProgram("morvox"), "Import"},
                               {"MORVO=" + dir.path()}, cwd);
  }
  void Put(const std::string& name, const std::string& bytes) {
    dir.WriteFile("netmail/" + name, bytes);
  }
  bool Has(const std::string& name) const {
    return plat::FileExists(dir.Sub("netmail/" + name));
  }

  testing::TempDir dir;
  ConfigRecord config;
};

TEST_F(MorvoxImport, ImportsOnlyWhatBelongsInTheBase) {
  // INTL names the destination first and then the origin, so this is mail from 2:280/5 to 2:280/1.
  // The escape ends after 01 because "I" is not a hexadecimal digit; a text starting with A to F
  // would be swallowed by it.
  const std::string intl = "\x01INTL 2:280/1 2:280/5\r";
  struct Case {
    const char* name;
    std::string bytes;
    bool imported;
  };
  // Most cases differ from 1.MSG in one respect, which is then the reason they stay: the
  // addressee, the destination node, the point, the length or the file name. TEMP.MSG and 0.MSG
  // hold an importable message, so their names alone keep them out.
  const Case cases[] = {
      {"1.MSG", Stored("Bob Reader", 1, intl + "Hi Bob\r"), true},
      {"2.MSG", Stored("SysOp", 1, intl + "to the sysop\r"), false},
      {"3.MSG", Stored("demo sysop", 1, intl + "to the sysop by name\r"), false},
      {"4.MSG", Stored("AllFix", 1, intl + "x\r"), false},
      {"5.MSG", Stored("filefix", 1, intl + "x\r"), false},
      {"6.MSG", Stored("FILEMGR", 1, intl + "x\r"), false},
      {"7.MSG", Stored("Raid", 1, intl + "x\r"), false},
      {"8.MSG", Stored("FFGate robot", 1, intl + "x\r"), false},
      {"9.MSG", Stored("Bob Reader", 9, "\x01INTL 2:280/9 2:280/5\rnot ours\r"), false},
      {"10.MSG", Stored("Bob Reader", 1, intl + "\x01TOPT 7\rour point, no board\r"), false},
      {"11.MSG", Stored("Bob Reader", 1, intl).substr(0, 100), false},  // no whole header
      {"TEMP.MSG", Stored("Bob Reader", 1, intl + "x\r"), false},
      {"0.MSG", Stored("Bob Reader", 1, intl + "x\r"), false},
      {"13.MSG", Stored("Bob Reader", 1, intl + "file\r", kMsgFileAttached, "../../etc/passwd"),
       true},
  };
  for (const Case& c : cases) Put(c.name, c.bytes);
  Put("12.MSG", Stored("Bob Reader", 1, intl + "locked\r"));
  // The file is made read-only after it is written, as it could not be relied on to accept the
  // text otherwise. It is otherwise like 1.MSG, yet it must stay and is not among the two messages
  // counted below.
  ASSERT_EQ(plat::SetReadOnly(dir.Sub("netmail/12.MSG"), true), 0);

  const testing::ProcessResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const Case& c : cases) {
    // An imported message is removed from the netmail directory, so presence is the exact opposite
    // of imported.
    EXPECT_EQ(Has(c.name), !c.imported) << c.name;
    if (!c.imported && Has(c.name)) {
      // A message that stays must be byte for byte what was put there, with no flag set in its
      // header by the run.
      EXPECT_EQ(ReadWhole(dir.Sub(std::string("netmail/") + c.name)), c.bytes) << c.name;
    }
  }
  EXPECT_TRUE(Has("12.MSG"));
  EXPECT_NE(r.output.find("Importing netmail messages\n"), std::string::npos);
  EXPECT_NE(r.output.find("Importing msg #1 from 2:280/5 to 2:280/1 (board #10)"),
            std::string::npos)
      << r.output;
  const std::string log = ReadWhole(dir.Sub("MORVO.LOG"));
  EXPECT_NE(r.output.find("Importing msg #13 from 2:280/5 to 2:280/1 (board #10)"),
            std::string::npos);
  // The comma is part of the match, so that a count such as 23 would not pass for 2. The two are
  // 1.MSG and 13.MSG.
  EXPECT_NE(log.find("Msgbase net: 2,"), std::string::npos) << log;

  const std::vector<BaseMessage> base = HudsonMessages(dir.Sub("msgbase"));
  // This has to be an ASSERT: the lines below index both elements.
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(base[0].to, "Bob Reader");
  EXPECT_EQ(base[0].subject, "Hello");
  EXPECT_EQ(base[0].board, 10u);
  // An attach from elsewhere names a bare file under the inbound directory.
  EXPECT_EQ(base[1].subject, dir.Sub("inbound/passwd"));
}

// Every name of an attach from elsewhere becomes a bare name under the
// inbound directory, as when it is tossed (a short inbound path, so that
// all three fit the subject).
TEST_F(MorvoxImport, EveryAttachedNameFromElsewhereIsBareUnderTheInbound) {
  // The path is relative, so it holds good just for a program started in the system directory.
  // That is why this test passes dir.path() to Run.
  SetFixedText(config.inPath, sizeof config.inPath, "in/");
  ASSERT_TRUE(testing::WriteConfigFile(dir.path(), config));
  dir.MakeDir("in");
  const std::string intl = "\x01INTL 2:280/1 2:280/5\r";
  Put("1.MSG", Stored("Bob Reader", 1, intl + "files\r", kMsgFileAttached,
                      "../../etc/passwd C:\\DOS\\x.cfg b.txt"));
  const testing::ProcessResult r = Run(dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<BaseMessage> base = HudsonMessages(dir.Sub("msgbase"));
  ASSERT_EQ(base.size(), 1u) << r.output;
  // The three names cover a path with "..", a DOS path with drive and backslashes, and a name that
  // is bare already. Each loses its directories and gains "in/", and their order is kept.
  EXPECT_EQ(base[0].subject, "in/passwd in/x.cfg in/b.txt");
}

TEST_F(MorvoxImport, SysopMailOnlyWithItsOption) {
  const std::string intl = "\x01INTL 2:280/1 2:280/5\r";
  // The bit is added to the options BuildSystem chose, which stay as they are. Without it the same
  // two addressees are left in the netmail directory, as the first test shows.
  config.mbOptions |= kMbImportNetmailToSysop;
  config.mailOptions |= kMailSetPvtOnImport;
  ASSERT_TRUE(testing::WriteConfigFile(dir.path(), config));
  Put("2.MSG", Stored("SysOp", 1, intl + "to the sysop\r"));
  Put("3.MSG", Stored("DEMO SYSOP", 1, intl + "by name\r"));
  const testing::ProcessResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has("2.MSG"));
  EXPECT_FALSE(Has("3.MSG"));
  const std::vector<BaseMessage> base = HudsonMessages(dir.Sub("msgbase"));
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(base[0].to, "Demo Sysop");  // "SysOp" becomes the sysop's name
  // The sysop's name is recognised in any case, but unlike the word "SysOp" it is stored as the
  // sender spelled it.
  EXPECT_EQ(base[1].to, "DEMO SYSOP");
}

}  // namespace
}  // namespace morvo
