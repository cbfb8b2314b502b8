// The common ending: statistics lines, mailer semaphores, the reason of an
// abnormal end with its errorlevel, and errorlevel 50.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "common/run_state.h"
#include "common/run_stats.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"
#include "tosser/frame/command_frame.h"

namespace morvo {
namespace {

// Gives each test a fresh directory with "sem" and "sys" below it, a log of its own and cleared
// run globals. The code under test takes its input from those globals and leaves its results in
// files, the log and the console, so a test fills the globals, makes the call and reads back what
// was written.
class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetConsoleCapture(&console_, false);
    // The record is cleared before the log settings go in and the log is opened last; clearing it
    // later would wipe the name and style just set.
    gConfig = ConfigRecord{};
    ResetRunStats();
    gTossError = 0;
    gStopFlag = 0;
    dir_.MakeDir("sem");
    dir_.MakeDir("sys");
    SetRunDirectories(dir_.Sub("bin"), dir_.Sub("sys"));
    SetFixedText(gConfig.logName, sizeof gConfig.logName, dir_.Sub("MORVO.LOG"));
    gConfig.logInfo = 0x0040;
    gConfig.logStyle = 2;
    ResetLogForTest();
    OpenLog("TOSS", 0);
  }
  void TearDown() override {
    // The capture points at console_, which dies with the fixture, so it is taken off here, before
    // the string is destroyed.
    plat::SetConsoleCapture(nullptr, false);
    gConfig = ConfigRecord{};
    ResetRunStats();
    gTossError = 0;
    gStopFlag = 0;
  }
  // Names of the files in `sub`, sorted, with their contents.
  std::string Files(const char* sub) const {
    std::vector<plat::DirEntry> found;
    (void)plat::FindFiles(dir_.Sub(sub), "*", found);
    std::string out;
    // One "name=contents " entry for each file, so "FDRESCAN.NOW= " stands for an empty file and
    // "DBRIDGE.EMW=Mail " for one holding four bytes.
    for (const plat::DirEntry& e : found) {
      if (e.name == "MORVO.LOG") continue;
      out += e.name + "=" + dir_.ReadFile(std::string(sub) + "/" + e.name) + " ";
    }
    return out;
  }

  testing::TempDir dir_;
  std::string console_;
};

TEST_F(EndingTest, SemaphoresForEachMailer) {
  struct Case {
    const char* what;
    std::uint16_t mailer;
    bool semaphoreDir;
    std::uint32_t netDirChanges, hudson, sysopNetmail;
    int moved;
    const char* semFiles;
    const char* sysFiles;
  };
  // One directory change is enough for FrontDoor and one moved netmail for InterMail, while Hudson
  // and sysop counts of 7 alone give FrontDoor nothing. D'Bridge does react to the Hudson count: 2
  // there with the rest zero gives DBRIDGE.EMW alone. Without a semaphore directory its EMW and
  // NMW files go to the system directory and DBRIDGE.RSN is not written.
  const Case cases[] = {
      {"FrontDoor", kMailerFrontDoor, true, 1, 0, 0, 0, "FDRESCAN.NOW= FMRESCAN.NOW= ", ""},
      {"InterMail after a move", kMailerInterMail, true, 0, 0, 0, 1, "IERESCAN.NOW= IMRESCAN.NOW= ", ""},
      {"MainDoor", kMailerMainDoor, true, 3, 0, 0, 0, "MDRESCAN.NOW= ", ""},
      {"Binkley gets none", kMailerBinkley, true, 5, 9, 9, 1, "", ""},
      {"nothing changed", kMailerFrontDoor, true, 0, 7, 7, 0, "", ""},
      {"no semaphore directory", kMailerFrontDoor, false, 1, 0, 0, 0, "", ""},
      {"D'Bridge", kMailerDBridge, true, 1, 2, 1, 0, "DBRIDGE.EMW=Mail DBRIDGE.NMW= DBRIDGE.RSN= ", ""},
      {"D'Bridge echomail only", kMailerDBridge, true, 0, 2, 0, 0, "DBRIDGE.EMW=Mail ", ""},
      {"D'Bridge flags without a semaphore directory", kMailerDBridge, false, 1, 2, 1, 0, "",
       "DBRIDGE.EMW=Mail DBRIDGE.NMW= "},
  };
  for (const Case& c : cases) {
    // The rows share both directories, so files of the row before are deleted first; otherwise the
    // Binkley row, which expects none, would still find MDRESCAN.NOW.
    for (const char* sub : {"sem", "sys"}) {
      std::vector<plat::DirEntry> found;
      (void)plat::FindFiles(dir_.Sub(sub), "*", found);
      for (const plat::DirEntry& e : found) (void)plat::DeleteFile(dir_.Sub(sub) + "/" + e.name);
    }
    gConfig.mailer = c.mailer;
    SetFixedText(gConfig.semaphorePath, sizeof gConfig.semaphorePath,
                 c.semaphoreDir ? dir_.Sub("sem/") : "");
    // The reset has to come before the assignments, since it clears the counters they fill.
    ResetRunStats();
    gRunStats.reported.netDirChanges = c.netDirChanges;
    gRunStats.reported.hudsonMessages = c.hudson;
    gRunStats.reported.sysopNetmail = c.sysopNetmail;
    gNetmailMoved = c.moved;
    WriteMailerSemaphores();
    EXPECT_EQ(Files("sem"), c.semFiles) << c.what;
    EXPECT_EQ(Files("sys"), c.sysFiles) << c.what;
  }
}

TEST_F(EndingTest, StatisticsLinesAndErrorlevel50) {
  // The nonzero values all differ, so two counters swapped in the log lines would show.
  gRunStats.reported = RunCounters{1, 2, 0, 3, 4, 5, 6, 7, 8, 0};
  // Cut to 16 bits, this count would be printed as 4464.
  gRunStats.reported.hudsonMessages = 70000;  // counters are 32-bit
  gUpdateResult = 1;
  EXPECT_EQ(CommonEnding(), 50);
  const std::string log = dir_.ReadFile("MORVO.LOG");
  EXPECT_NE(log.find("Netmail: 1,  Personal: 2,  Hudson: 70000,  JAMbase: 4\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Msgbase net: 5, echo: 6, dup: 7, bad: 8\n"), std::string::npos);
  EXPECT_NE(log.find("Active:  0:0"), std::string::npos);
  EXPECT_EQ(console_.find("Exiting with errorlevel"), std::string::npos);
  gUpdateResult = 0;
  EXPECT_EQ(CommonEnding(), 0);
}

TEST_F(EndingTest, AbnormalEndsAndTheirErrorlevels) {
  struct Case { const char* what; int tossError; int stop; bool bomb; int exitCode; const char* line; };
  // A toss error outranks a stop, and the disk bit outranks the JAM bit when both are set. The
  // stop flag alone ends with 3; with the mail bomb flag beside it the code is 5.
  const Case cases[] = {
      {"JAM error wins over Ctrl-Break", kTossErrorJam, 1, false, 1, "JAM-related error"},
      {"disk error wins over the mail bomb", kTossErrorDisk, 1, true, 1, "Disk-related error"},
      {"JAM and disk together are a disk error", kTossErrorJam | kTossErrorDisk, 0, false, 1,
       "Disk-related error"},
      {"Ctrl-Break", 0, 1, false, 3, "Control-break pressed"},
      {"mail bomb", 0, 1, true, 5, "Mail bomb protection"},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so that a reason logged by the row before cannot satisfy the searches
    // below.
    dir_.WriteFile("MORVO.LOG", "");
    gTossError = c.tossError;
    gStopFlag = c.stop;
    gMailBombStop = c.bomb;
    gUpdateResult = 1;  // an abnormal end is reported before errorlevel 50
    // The call ends the process, so it runs in a child. The globals of this process stay as set,
    // and the log the child wrote is read from disk afterwards.
    EXPECT_EXIT((void)CommonEnding(), ::testing::ExitedWithCode(c.exitCode), "") << c.what;
    const std::string log = dir_.ReadFile("MORVO.LOG");
    char exiting[64];
    // The newline makes the match cover the end of the log line, so a reason with more text after
    // it fails.
    std::snprintf(exiting, sizeof exiting, "%s\n", c.line);
    EXPECT_NE(log.find(exiting), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find("Exiting with errorlevel " + std::to_string(c.exitCode)), std::string::npos)
        << c.what;
    EXPECT_NE(log.find("Msgbase net:"), std::string::npos) << c.what;
    // An abnormal end still logs the message base counts but leaves out the line with the active
    // time.
    EXPECT_EQ(log.find("Active:"), std::string::npos) << c.what;
  }
}

// A word matches as a whole name or as its single first letter; "tos" and "Tossing" are neither
// and give None, as does an empty word.
TEST(TosserCommands, FullNamesAndFirstLettersInAnyCase) {
  struct Case { const char* word; TosserCommand command; };
  const Case cases[] = {
      {"t", TosserCommand::Toss},     {"TOSS", TosserCommand::Toss},  {"Toss", TosserCommand::Toss},
      {"Tossing", TosserCommand::None}, {"tos", TosserCommand::None}, {"s", TosserCommand::Scan},
      {"iMpOrT", TosserCommand::Import}, {"P", TosserCommand::Pack}, {"m", TosserCommand::Mgr},
      {"About", TosserCommand::About}, {"a", TosserCommand::About},  {"", TosserCommand::None},
      {"x", TosserCommand::None},
  };
  for (const Case& c : cases) EXPECT_EQ(FindTosserCommand(c.word), c.command) << c.word;
  // The masks are compared whole, so a switch bit added to or dropped from one of these commands
  // fails here.
  EXPECT_EQ(AllowedSwitches(TosserCommand::Scan), 0x42291u);
  EXPECT_EQ(AllowedSwitches(TosserCommand::Pack), 0x04985u);
  EXPECT_EQ(AllowedSwitches(TosserCommand::Mgr), 0u);
}

}  // namespace
}  // namespace morvo
