// sarvekx on a real terminal (tmux), as a sysop uses it: a first setup in
// an empty directory, after which morvox tosses there and unpacks a real
// ZIP bundle with the new configuration's archiver; a new area the tosser
// met, installed in the Area Manager with a JAM base and a second link and
// then tossed into (the base read by fidonet-jam); and the wait for
// another program's lock, ended with Esc or by the other program.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/program_runner.h"
#include "testing/child_process.h"
#include "testing/packet_builder.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"
#include "testing/tmux_session.h"
#include "tests/e2e/toss_system.h"

namespace morvo {
namespace {

// sarvekx in a pane of 80x25, the shell saying how it ended.
std::string SetupCommand(const std::string& systemDir) {
  return "MORVO='" + systemDir + "' '" + testing::BuiltProgram("sarvekx") +
         "'; echo \"sarvekx exit $?\"; exec sleep 600";
}

class Session : public testing::TmuxSession {
 public:
  // Sends `keys` (tmux key names) and waits until the pane shows `shown`.
  ::testing::AssertionResult Press(const std::vector<std::string>& keys, const std::string& shown) {
    if (!Keys(keys)) return ::testing::AssertionFailure() << "send-keys failed";
    return Expect(shown, true);
  }
  // Sends `keys` and waits until `gone` is no longer shown (an Esc must
  // change the screen before the next key: a lone Esc is told from Alt by a pause).
  ::testing::AssertionResult PressUntilGone(const std::vector<std::string>& keys, const std::string& gone) {
    if (!Keys(keys)) return ::testing::AssertionFailure() << "send-keys failed";
    return Expect(gone, false);
  }
  ::testing::AssertionResult Type(const std::string& text) {
    return Literal(text) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "send-keys -l";
  }

 private:
  ::testing::AssertionResult Expect(const std::string& text, bool present) {
    if (present ? WaitForText(text) : WaitForTextGone(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (present ? "never shown: " : "still shown: ") << text << "\n"
                                         << Capture(false);
  }
};

const std::string kFill = "\u2591";  // the edit field's fill character

bool Zip(const std::string& archive, const std::string& file, const std::string& cwd) {
  std::string zip;
  if (plat::FindProgram("zip", "", zip) != plat::kProgramFound) return false;
  const std::vector<std::string> argv = {zip, "-j", "-q", archive, file};
  return plat::RunProgram(argv, cwd).status == 0;
}

TEST(SarvekxOnTmux, FirstSetupThenMorvoxTossesAZipBundle) {
  testing::TempDir sys;
  Session t;
  ASSERT_TRUE(t.Start(80, 25, SetupCommand(sys.path())));
  ASSERT_TRUE(t.WaitForText("Miscellaneous")) << t.Capture(false);

  // Miscellaneous, Addresses, Main: the main address.
  ASSERT_TRUE(t.Press({"Enter"}, "General options"));
  ASSERT_TRUE(t.Press({"a"}, "Main address and AKA's"));
  ASSERT_TRUE(t.Press({"Enter"}, "AKA 15"));
  ASSERT_TRUE(t.Press({"Enter"}, kFill));
  ASSERT_TRUE(t.Type("2:280/1"));
  ASSERT_TRUE(t.PressUntilGone({"Enter"}, kFill));
  ASSERT_TRUE(t.WaitForText("Main    2:280/1"));
  ASSERT_TRUE(t.PressUntilGone({"Escape"}, "AKA 15"));
  ASSERT_TRUE(t.PressUntilGone({"Escape"}, "General options"));

  // System info, Directories: the four required ones, each created on the question.
  ASSERT_TRUE(t.Press({"s"}, "System related options"));
  ASSERT_TRUE(t.Press({"Enter"}, "Directories"));
  ASSERT_TRUE(t.Press({"d"}, "Various path and file names"));
  ASSERT_TRUE(t.Press({"Enter"}, "Local PKTs"));
  const char* dirs[] = {"msgbase", "netmail", "inbound", "outbound"};
  for (const char* name : dirs) {
    ASSERT_TRUE(t.Press({"Enter"}, kFill)) << name;
    ASSERT_TRUE(t.Type(sys.Sub(name))) << name;
    ASSERT_TRUE(t.Press({"Enter"}, "Path not found. Create ?")) << name;
    ASSERT_TRUE(t.PressUntilGone({"y"}, "Path not found. Create ?")) << name;
    ASSERT_TRUE(t.WaitForText(sys.Sub(name) + "/")) << name << "\n" << t.Capture(false);
    ASSERT_TRUE(t.Keys({"Down"}));
  }
  ASSERT_TRUE(t.PressUntilGone({"Escape"}, "Local PKTs"));

  // Log files: the log file name.
  ASSERT_TRUE(t.Press({"l"}, "Log file settings"));
  ASSERT_TRUE(t.Press({"Enter"}, "Toss summary"));
  ASSERT_TRUE(t.Press({"Down"}, "Name of the Morvo log file"));
  ASSERT_TRUE(t.Press({"Enter"}, kFill));
  ASSERT_TRUE(t.Type(sys.Sub("MORVO.LOG")));
  ASSERT_TRUE(t.PressUntilGone({"Enter"}, kFill));
  ASSERT_TRUE(t.PressUntilGone({"Escape"}, "Toss summary"));
  ASSERT_TRUE(t.PressUntilGone({"Escape"}, "Decompression"));

  // Leave and save.
  ASSERT_TRUE(t.Press({"Escape"}, "Save changes ?"));
  ASSERT_TRUE(t.Press({"y"}, "sarvekx exit 0"));

  const std::string image = sys.ReadFile("MORVO.CFG");
  ASSERT_EQ(image.size(), kConfigSize);
  ConfigRecord c;
  DecodeConfig(Bytes(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), c);
  EXPECT_EQ(c.akaList[0].address, (NodeAddress{2, 280, 1, 0}));
  EXPECT_EQ(std::string(c.bbsPath), sys.Sub("msgbase/"));
  EXPECT_EQ(std::string(c.inPath), sys.Sub("inbound/"));
  EXPECT_EQ(std::string(c.logName), sys.Sub("MORVO.LOG"));
  for (const char* name : dirs) EXPECT_TRUE(plat::DirectoryExists(sys.Sub(name))) << name;
  EXPECT_TRUE(plat::FileExists(sys.Sub("MORVO.ARD")));

  // A netmail packet in a real ZIP bundle, tossed with the new configuration.
  const testing::TestPacket p = testing::NetmailPacket(2, 280, 2, 280, 1, "After the first setup");
  testing::TempDir work;
  work.WriteFile("11110001.PKT", testing::BuildTestPacket(p));
  ASSERT_TRUE(Zip(sys.Sub("inbound/0000FFFF.MO1"), work.Sub("11110001.PKT"), work.path()));
  const testing::ProcessResult r =
      testing::RunProcess({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + sys.path()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Decompressing " + sys.Sub("inbound/0000FFFF.MO1") + " (ZIP)"), std::string::npos)
      << r.output;
  const std::string netmail = sys.ReadFile("netmail/1.MSG");
  ASSERT_GT(netmail.size(), 190u) << r.output;
  EXPECT_EQ(std::string(netmail.c_str() + 72), "After the first setup");
  std::vector<std::string> left;
  ASSERT_EQ(plat::ListNames(sys.Sub("inbound"), left), plat::kDosOk);
  EXPECT_TRUE(left.empty()) << "the bundle was unpacked and removed";
  EXPECT_NE(sys.ReadFile("MORVO.LOG").find("MorvoX 1.02 - TOSS"), std::string::npos);
}

TEST(SarvekxOnTmux, ANewAreaFromTheTosserGetsAJamBaseAndASecondLink) {
  using toss_e2e::Addr;
  const NodeAddress kUs = Addr(2, 280, 1), kTen = Addr(2, 280, 10), kEleven = Addr(2, 280, 11);
  toss_e2e::TossSystem sys;
  sys.Nodes({toss_e2e::Link(kTen), toss_e2e::Link(kEleven)});
  auto echo = [&](const char* id, const char* subject) {
    return toss_e2e::Packed(kTen, kUs, "All", subject,
                            std::string("AREA:NEW.ECHO\r\x01MSGID: 2:280/10 ") + id +
                                "\rHello new area\r * Origin: Ten (2:280/10)\rSEEN-BY: 280/10\r\x01PATH: 280/10\r");
  };
  // The first toss meets the unknown area: the bad board and MORVO.BDE.
  sys.Inbound("00000001.PKT", testing::TestPacket{toss_e2e::Header(kTen, kUs), {echo("00000001", "First")}, true});
  testing::ProcessResult r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(plat::FileExists(sys.dir.Sub("MORVO.BDE"))) << r.output;

  // The sysop installs it: a JAM base typed in and 2:280/11 added to the links.
  const std::string base = sys.dir.Sub("msgbase/NewEcho");
  Session t;
  ASSERT_TRUE(t.Start(80, 25, SetupCommand(sys.dir.path())));
  ASSERT_TRUE(t.WaitForText("New areas found. Install in AreaManager ?")) << t.Capture(false);
  ASSERT_TRUE(t.Press({"y"}, "Area name    NEW.ECHO"));
  ASSERT_TRUE(t.WaitForText("Export       2:280/10"));
  ASSERT_TRUE(t.Press({"J"}, "Path and file name of the JAM message base"));
  ASSERT_TRUE(t.Press({"Enter"}, kFill));
  ASSERT_TRUE(t.Type(base));
  ASSERT_TRUE(t.PressUntilGone({"Enter"}, kFill));
  ASSERT_TRUE(t.WaitForText("JAM MB path  " + base));
  ASSERT_TRUE(t.Press({"E"}, "Nodes to which the echo area is exported"));
  ASSERT_TRUE(t.Press({"Enter"}, "Ins inserts a node"));
  ASSERT_TRUE(t.Press({"IC"}, "Insert node"));
  ASSERT_TRUE(t.Type("2:280/11"));
  ASSERT_TRUE(t.PressUntilGone({"Enter"}, "Insert node"));
  ASSERT_TRUE(t.WaitForText("2:280/11"));
  ASSERT_TRUE(t.PressUntilGone({"Escape"}, "Ins inserts a node"));
  ASSERT_TRUE(t.WaitForText("Export       2:280/10 11"));
  ASSERT_TRUE(t.Press({"Escape"}, "F1 Edit"));
  ASSERT_TRUE(t.Press({"F10"}, "Miscellaneous"));
  ASSERT_TRUE(t.Press({"Escape"}, "sarvekx exit 0"));
  EXPECT_FALSE(plat::FileExists(sys.dir.Sub("MORVO.BDE")));

  // The next toss stores the area's mail in that base and forwards it to the new link.
  sys.Inbound("00000002.PKT", testing::TestPacket{toss_e2e::Header(kTen, kUs), {echo("00000002", "Second")}, true});
  r = sys.Morvox({"toss"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto out = sys.Outbound();
  ASSERT_EQ(out.size(), 1u) << r.output;
  EXPECT_EQ(out[0].packet.header.destNode, 11);
  ASSERT_EQ(out[0].packet.messages.size(), 1u);
  EXPECT_EQ(out[0].packet.messages[0].subject, "Second");
  EXPECT_TRUE(plat::FileExistsExact(base + ".jhr")) << "the base under the name as typed";
  const std::string script = toss_e2e::SourceDir() + "/tests/js/dump_jam.js";
  if (::access("/usr/bin/node", X_OK) != 0 ||
      ::access((toss_e2e::SourceDir() + "/tests/js/node_modules/fidonet-jam/package.json").c_str(), R_OK) != 0)
    GTEST_SKIP() << "fidonet-jam is not installed in tests/js (run scripts/install-deps.sh)";
  r = testing::RunProcess({"/usr/bin/node", script, base});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("count 1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("field 0 subj 5365636f6e64\n"), std::string::npos) << "\"Second\"\n" << r.output;
}

TEST(SarvekxOnTmux, LockWindowWhileAnotherProgramHoldsTheLock) {
  struct Case {
    const char* what;
    bool escape;  // else the other program ends
  };
  for (const Case c : {Case{"Esc ends the wait", true}, Case{"the lock comes free", false}}) {
    testing::TempDir sys;
    testing::BuildSystem(sys.path());
    plat::DosFile other;
    ASSERT_EQ(plat::DosFile::Open(sys.Sub("msgbase/MORVO.LOC"), plat::kOpenWrite | plat::kOpenCreate,
                                  plat::Share::DenyWrite, other),
              plat::kDosOk);
    Session t;
    ASSERT_TRUE(t.Start(80, 25, SetupCommand(sys.path()))) << c.what;
    ASSERT_TRUE(t.WaitForText("Waiting for another copy of Morvo, Kelpin or Sarvek to finish"))
        << c.what << "\n" << t.Capture(false);
    EXPECT_EQ(t.Capture(false).find("Miscellaneous"), std::string::npos) << c.what << ": no menu yet";
    if (c.escape) {
      ASSERT_TRUE(t.Press({"Escape"}, "sarvekx exit 0")) << c.what;
      EXPECT_EQ(t.Capture(false).find("did not finish"), std::string::npos) << c.what;
    } else {
      ASSERT_EQ(other.Close(), plat::kDosOk);
      ASSERT_TRUE(t.WaitForText("Miscellaneous")) << c.what << "\n" << t.Capture(false);
      EXPECT_EQ(t.Capture(false).find("Waiting for another copy"), std::string::npos) << c.what;
      ASSERT_TRUE(t.Press({"Escape"}, "sarvekx exit 0")) << c.what;
    }
  }
}

}  // namespace
}  // namespace morvo
