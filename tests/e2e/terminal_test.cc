// morvox on a real pseudo terminal and under signals: the cursor is hidden
// during the run and shown again at every exit, Esc gives up the lock wait,
// and Ctrl-Break sets the stop flag when "Ctrl-Break" is on.
#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "testing/child_process.h"
#include "testing/system_builder.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

const char kHide[] = "\x1b[?25l";
const char kShow[] = "\x1b[?25h";

plat::DosFile HoldLock(const testing::TempDir& dir) {
  plat::DosFile lock;
  EXPECT_EQ(plat::DosFile::Open(dir.Sub("msgbase/MORVO.LOC"),
                                plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate,
                                plat::Share::DenyWrite, lock),
            plat::kDosOk);
  return lock;
}

// The cursor is hidden before anything else is shown and shown again last.
void ExpectCursorRestored(const std::string& out, const char* what) {
  const std::size_t hide = out.find(kHide);
  ASSERT_NE(hide, std::string::npos) << what << "\n" << out;
  EXPECT_EQ(out.find_first_not_of("\r\n"), hide) << what;
  const std::size_t show = out.rfind(kShow);
  ASSERT_NE(show, std::string::npos) << what << "\n" << out;
  EXPECT_GT(show, hide) << what;
  EXPECT_EQ(out.find_first_not_of("\r\n", show + sizeof kShow - 1), std::string::npos)
      << what << ": output after the cursor came back\n" << out;
}

TEST(MorvoxOnTerminal, CursorComesBackAtNormalAndFatalEnds) {
  testing::TempDir dir;
  testing::BuildSystem(dir.path());
  struct Case { const char* what; std::vector<std::string> args; int exitCode; const char* shown; };
  const Case cases[] = {
      {"toss", {"toss"}, 0, "Active:  0:0"},
      {"bad switch", {"toss", "/C"}, 4, "Exiting with errorlevel 4"},
      {"usage", {}, 0, "Enter 'Morvo <command> ?'"},
  };
  for (const Case& c : cases) {
    testing::ChildProcess p;
    std::vector<std::string> argv = {testing::BuiltProgram("morvox")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(p.StartOnTerminal(argv, {"MORVO=" + dir.path()}));
    EXPECT_EQ(p.Wait(20000), c.exitCode) << c.what << "\n" << p.Output();
    EXPECT_NE(p.Output().find(c.shown), std::string::npos) << c.what << "\n" << p.Output();
    // The banner is a box drawn in Unicode, in yellow on red.
    EXPECT_NE(p.Output().find("\x1b[0;93;41m\u2554\u2550\u2550"), std::string::npos) << c.what;
    ExpectCursorRestored(p.Output(), c.what);
  }
}

TEST(MorvoxOnTerminal, EscGivesUpTheLockWaitAtOnce) {
  testing::TempDir dir;
  testing::BuildSystem(dir.path());
  plat::DosFile lock = HoldLock(dir);
  testing::ChildProcess p;
  ASSERT_TRUE(p.StartOnTerminal({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + dir.path()}));
  ASSERT_TRUE(p.WaitForOutput("Waiting for another copy", 10000)) << p.Output();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.Type("x"));  // any other key is read and thrown away
  EXPECT_FALSE(p.WaitForOutput("did not finish", 1000));
  ASSERT_TRUE(p.Type("\x1b"));
  EXPECT_EQ(p.Wait(20000), 4) << p.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(p.Output().find("did not finish within 30 seconds...\r\n\r\nExiting...\r\n"),
            std::string::npos)
      << p.Output();
  // No echo of the thrown-away key: the next 'x' after the waiting text is the one of "Exiting".
  const std::size_t waiting = p.Output().find("Waiting for another copy");
  EXPECT_EQ(p.Output().find('x', waiting), p.Output().find("xiting", waiting));
  ExpectCursorRestored(p.Output(), "Esc");
}

TEST(MorvoxSignals, WithoutCtrlBreakASignalEndsTheRunAndRestoresTheTerminal) {
  testing::TempDir dir;
  testing::BuildSystem(dir.path());
  plat::DosFile lock = HoldLock(dir);
  testing::ChildProcess p;
  ASSERT_TRUE(p.StartOnTerminal({testing::BuiltProgram("morvox"), "scan"}, {"MORVO=" + dir.path()}));
  ASSERT_TRUE(p.WaitForOutput("Waiting for another copy", 10000)) << p.Output();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(20000), 128 + SIGTERM) << p.Output();
  ExpectCursorRestored(p.Output(), "SIGTERM");
}

TEST(MorvoxSignals, CtrlBreakSetsTheStopFlagAndTheRunEndsWithErrorlevel3) {
  testing::TempDir dir;
  ConfigRecord config = testing::BuildSystem(dir.path());
  config.genOptions |= kGenCtrlBreak;
  ASSERT_TRUE(testing::WriteConfigFile(dir.path(), config));
  plat::DosFile lock = HoldLock(dir);
  testing::ChildProcess p;
  ASSERT_TRUE(p.Start({testing::BuiltProgram("morvox"), "toss"}, {"MORVO=" + dir.path()}));
  ASSERT_TRUE(p.WaitForOutput("Waiting for another copy", 10000)) << p.Output();
  p.Signal(SIGINT);
  ASSERT_TRUE(p.WaitForOutput("\n+++ Ctrl-break +++\n", 5000)) << p.Output();
  p.Signal(SIGTERM);
  ASSERT_EQ(lock.Close(), plat::kDosOk);
  EXPECT_EQ(p.Wait(20000), 3) << p.Output();
  EXPECT_NE(p.Output().find("Control-break pressed\nExiting with errorlevel 3\n"), std::string::npos)
      << p.Output();
  // A stopped Toss starts no new work.
  EXPECT_EQ(p.Output().find("Tossing messages..."), std::string::npos);
  const std::string log = dir.ReadFile("MORVO.LOG");
  EXPECT_NE(log.find("Control-break pressed"), std::string::npos) << log;
}

}  // namespace
}  // namespace morvo
