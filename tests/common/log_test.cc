// The log: four styles at a fixed clock, run headers, the mask, the
// AreaMgr log, the run time and the fatal path, on real files.
#include "common/log.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/config_record.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

constexpr std::int64_t kJuly3rd1995 = 804762307;  // Mon 3 Jul 1995 09:05:07 UTC

// Fixes the time zone, clock, console and log path so that whole log files can be compared byte
// for byte. The log keeps state between calls, such as the mask and whether a header was written,
// so it is reset before and after each test along with gConfig.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected times are in UTC; tzset makes the C library take over the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    plat::SetFixedClock(kJuly3rd1995);
    plat::SetConsoleCapture(&console_, false);
    gConfig = ConfigRecord{};
    SetFixedText(gConfig.logName, sizeof gConfig.logName, dir_.Sub("Morvo.Log"));
    gConfig.logInfo = 0x007F;
    ResetLogForTest();
  }
  void TearDown() override {
    // The capture holds a pointer to console_, so it must be detached before the fixture is
    // destroyed.
    plat::SetConsoleCapture(nullptr, false);
    plat::SetFixedClock(-1);
    gConfig = ConfigRecord{};
    ResetLogForTest();
  }
  std::string Log() const { return dir_.ReadFile("Morvo.Log"); }

  testing::TempDir dir_;
  std::string console_;
};

TEST_F(LogTest, EachStyleHeaderAndLine) {
  struct Case { unsigned style; const char* expected; };
  const Case cases[] = {
      {0, "\n----------  Mon  3 Jul 95, MorvoX 1.02 - TOSS /A\n"
          "   9:05:07  Tossing\n"},
      {1, "03-Jul-95 09:05  **************************************************\n"
          "03-Jul-95 09:05  MorvoX 1.02 - TOSS /A\n"
          "03-Jul-95 09:05  Tossing\n"},
      {2, "07/03/95 09:05  MorvoX 1.02 - TOSS /A\n"
          "07/03/95 09:05  Tossing\n"},
      {3, "\n> 03 Jul 95 09:05:07 MORVO  MorvoX 1.02 - TOSS /A\n"
          "> 03 Jul 95 09:05:07 MORVO  Tossing\n"},
  };
  for (const Case& c : cases) {
    // Each row starts without a file and with fresh log state, so the comparison covers just one
    // header and one line in the style under test.
    std::remove(dir_.Sub("Morvo.Log").c_str());
    ResetLogForTest();
    gConfig.logStyle = static_cast<std::uint16_t>(c.style);
    OpenLog("TOSS", 0x1);
    LogMessage("Tossing", kLogInbound, 0);
    EXPECT_EQ(Log(), c.expected) << "style " << c.style;
  }
}

TEST_F(LogTest, YearsCountFrom1900AndSwitchesRunAToZ) {
  plat::SetFixedClock(1766221200);  // Sat 20 Dec 2025 09:00:00 UTC
  gConfig.logStyle = 0;
  // Bit 0 stands for /A, bit 1 for /B and so on up to /Z. 0x42291 has bits 0, 4, 7, 9, 13 and 18
  // set, which gives A, E, H, J, N and S.
  OpenLog("SCAN", 0x42291);
  // The year is printed as years since 1900 and not cut to two digits, so 2025 shows as 125.
  EXPECT_EQ(Log(), "\n----------  Sat 20 Dec 125, MorvoX 1.02 - SCAN /A /E /H /J /N /S\n");
  EXPECT_EQ(FormatLogLine(1, 1766221200, "x"), "20-Dec-125 09:00  x\n");
}

TEST_F(LogTest, MaskLetsThroughItsCategoriesAndEveryError) {
  struct Case { std::uint16_t mask; std::uint16_t category; bool logged; };
  // A line is logged when its category shares a bit with the mask, and errors are logged even with
  // mask 0. Category 0 has no bit to share, so no mask lets it through. The only-to-log flag
  // doesn't get in the way of a match.
  const Case cases[] = {
      {0x0040, kLogStatistics, true},
      {0x0040, kLogStatistics | kLogOnlyToLog, true},
      {0x0040, kLogInbound, false},
      {0x0040, kLogMessageBase, false},
      {0x0040, kLogError, true},
      {0x0040, 0, false},
      {0x8000, kLogProgramExec, true},
      {0x8000, 0, false},
      {0x0000, kLogError, true},  // a non-empty log name with mask 0: errors still go in
  };
  for (const Case& c : cases) {
    dir_.WriteFile("Morvo.Log", "");
    ResetLogForTest();
    gConfig.logInfo = c.mask;
    gConfig.logStyle = 2;
    OpenLog("TOSS", 0);
    // Read after OpenLog, so a header already in the file isn't mistaken for the logged line.
    const std::string before = Log();
    LogMessage("the line", c.category, 0);
    const bool logged = Log().size() > before.size();
    EXPECT_EQ(logged, c.logged) << "mask " << c.mask << " category " << c.category;
  }
}

TEST_F(LogTest, OnlyToLogIsNotShownAndTextIsData) {
  gConfig.logStyle = 3;
  OpenLog("TOSS", 0);
  // Drops what OpenLog may have shown, leaving only the output of the calls below.
  console_.clear();
  LogMessage("quiet", kLogStatistics | kLogOnlyToLog, 0);
  EXPECT_EQ(console_, "");
  // A format directive, an escape sequence and a code page 437 byte from outside.
  LogMessage("From %s%n \x1b[2J \x8E\rX", kLogInbound, 0);
  // Control bytes are shown in caret form, ESC as ^[ and CR as ^M, and byte 8E becomes the two
  // UTF-8 bytes of the same letter. The percent signs come through unchanged, so the text is not
  // used as a format.
  EXPECT_EQ(console_, "From %s%n ^[[2J \xC3\x84^MX\n");
  EXPECT_NE(Log().find("MORVO  From %s%n ^[[2J \xC3\x84^MX\n"), std::string::npos) << Log();
  // Leading new lines start console lines; a new line inside is data.
  console_.clear();
  LogMessage("\n\nFreeing up\n> 03 Jul 95 forged", kLogInbound, 0);
  // The console keeps both leading new lines, while the log line starts right at the text. The
  // inner one turns into ^J, so the part that looks like a log entry can't begin a line of its
  // own.
  EXPECT_EQ(console_, "\n\nFreeing up^J> 03 Jul 95 forged\n");
  EXPECT_NE(Log().find("MORVO  Freeing up^J> 03 Jul 95 forged\n"), std::string::npos) << Log();
}

TEST_F(LogTest, EmptyLogNameLogsNothingNotEvenErrors) {
  gConfig.logName[0] = 0;
  OpenLog("TOSS", 0);
  LogMessage("an error", kLogError, 0);
  // An empty name forces the mask to 0 whatever logInfo holds; the message still reaches the
  // console.
  EXPECT_EQ(LogMask(), 0);
  EXPECT_EQ(console_, "an error\n");
  EXPECT_EQ(dir_.ReadFile("Morvo.Log"), "");
}

TEST_F(LogTest, UnopenableLogWarnsAndStopsLogging) {
  SetFixedText(gConfig.logName, sizeof gConfig.logName, dir_.Sub("no/such/dir/LOG"));
  OpenLog("TOSS", 0);
  EXPECT_EQ(console_, "WARNING: Can't open log file\n\n");
  // With the mask at 0 the program goes on without a log after one warning.
  EXPECT_EQ(LogMask(), 0);
}

TEST_F(LogTest, ActiveTime) {
  struct Case { std::int64_t seconds; const char* line; };
  // Minutes are not carried into hours: 7500 seconds are 125 minutes, printed as 125:00. Smaller
  // minute counts are padded to two places with a blank.
  const Case cases[] = {{65, "Active:  1:05"}, {7500, "Active: 125:00"}, {0, "Active:  0:00"}};
  gConfig.logStyle = 2;
  for (const Case& c : cases) {
    plat::SetFixedClock(kJuly3rd1995);
    ResetLogForTest();
    OpenLog("TOSS", 0);
    // The clock moves on only after the log is opened, so the difference is exactly the run time
    // of the row.
    plat::SetFixedClock(kJuly3rd1995 + c.seconds);
    console_.clear();
    LogActiveTime();
    EXPECT_EQ(console_, std::string(c.line) + "\n");
  }
  gConfig.logInfo = 0x0001;  // statistics off: the run time is not logged
  ResetLogForTest();
  dir_.WriteFile("Morvo.Log", "");
  OpenLog("TOSS", 0);
  const std::string before = Log();
  LogActiveTime();
  EXPECT_EQ(Log(), before);
}

TEST_F(LogTest, AreaMgrLogHeaderRules) {
  gConfig.logStyle = 0;
  SetFixedText(gConfig.areaMgrLogName, sizeof gConfig.areaMgrLogName, dir_.Sub("AREAMGR.LOG"));
  OpenLog("MGR", 0);
  // The header is written with the first line, not by OpenLog, and the second call must not repeat
  // it.
  LogAreaMgr("Connected ECHO1");
  LogAreaMgr("Connected ECHO2");
  EXPECT_EQ(dir_.ReadFile("AREAMGR.LOG"),
            "\n----------  Mon  3 Jul 95, MorvoX 1.02 - AreaMgr\n"
            "   9:05:07  Connected ECHO1\n"
            "   9:05:07  Connected ECHO2\n");
  // With a log of its own, AreaMgr lines must stay out of the main one.
  EXPECT_EQ(Log().find("Connected"), std::string::npos);

  // The AreaMgr log named like the log file (in another case): no second header.
  gConfig.logStyle = 1;
  // Both settings name one file here, since case doesn't count. The header from OpenLog serves for
  // both, and the AreaMgr line follows it directly.
  SetFixedText(gConfig.areaMgrLogName, sizeof gConfig.areaMgrLogName, dir_.Sub("MORVO.LOG"));
  std::remove(dir_.Sub("Morvo.Log").c_str());
  ResetLogForTest();
  OpenLog("MGR", 0);
  LogAreaMgr("Disconnected ECHO3");
  EXPECT_EQ(Log(),
            "03-Jul-95 09:05  **************************************************\n"
            "03-Jul-95 09:05  MorvoX 1.02 - MGR\n"
            "03-Jul-95 09:05  Disconnected ECHO3\n");

  // No AreaMgr log configured: the lines go into the log file, mask or not.
  gConfig.areaMgrLogName[0] = 0;
  gConfig.logInfo = 0;
  gConfig.logStyle = 2;
  std::remove(dir_.Sub("Morvo.Log").c_str());
  dir_.WriteFile("Morvo.Log", "");
  ResetLogForTest();
  // OpenLog was not called, and no header is added on this path: the file holds the one line, in
  // the style set above.
  LogAreaMgr("Rescan ECHO4");
  EXPECT_EQ(Log(), "07/03/95 09:05  Rescan ECHO4\n");
}

TEST_F(LogTest, AreaMgrHeaderPerStyle) {
  struct Case { unsigned style; const char* header; };
  // Styles 1 to 3 have a shorter header here than in the main log, without the line naming the
  // program: stars, nothing, or an empty line. Style 0, checked in the test before, does name it.
  const Case cases[] = {
      {1, "03-Jul-95 09:05  **************************************************\n"},
      {2, ""},
      {3, "\n"},
  };
  SetFixedText(gConfig.areaMgrLogName, sizeof gConfig.areaMgrLogName, dir_.Sub("AM.LOG"));
  for (const Case& c : cases) {
    std::remove(dir_.Sub("AM.LOG").c_str());
    ResetLogForTest();
    gConfig.logStyle = static_cast<std::uint16_t>(c.style);
    LogAreaMgr("x");
    EXPECT_EQ(dir_.ReadFile("AM.LOG"), std::string(c.header) + FormatLogLine(c.style, kJuly3rd1995, "x"))
        << "style " << c.style;
  }
}

// Leaves a file as proof that the hook ran. The exit tests run in a child process, so a variable
// set there would never be seen by the parent.
void FatalHookWritesMarker() {
  std::string path = std::string(gConfig.logName, FixedLength(gConfig.logName, sizeof gConfig.logName));
  std::FILE* f = std::fopen((path + ".hook").c_str(), "w");
  if (f != nullptr) std::fclose(f);
}

TEST_F(LogTest, FatalPathLogsExitLineRunsHookAndEnds) {
  gConfig.logStyle = 2;
  OpenLog("TOSS", 0);
  SetFatalHook(&FatalHookWritesMarker);
  // The third argument is the exit code; in the calls above it is 0, which means return normally.
  // The child writes to the same log file, so the parent can read the message and the exit line
  // afterwards.
  EXPECT_EXIT(LogMessage("Not enough memory to initialize Morvo", kLogError, 2),
              ::testing::ExitedWithCode(2), "");
  EXPECT_NE(Log().find("07/03/95 09:05  Not enough memory to initialize Morvo\n"
                       "07/03/95 09:05  Exiting with errorlevel 2\n"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(std::fopen(dir_.Sub("Morvo.Log.hook").c_str(), "r") != nullptr);
  // Not logged (category 0): the hook does not run, the program still ends.
  std::remove(dir_.Sub("Morvo.Log.hook").c_str());
  EXPECT_EXIT(LogMessage("quiet end", 0, 4), ::testing::ExitedWithCode(4), "");
  EXPECT_TRUE(std::fopen(dir_.Sub("Morvo.Log.hook").c_str(), "r") == nullptr);
  // The hook is global and would otherwise stay set for later tests.
  SetFatalHook(nullptr);
}

// A second program shares the log code under its own name and rules. Its style 3 tag is padded to
// seven characters, like the default one, so the columns line up. Before the header not even an
// error is logged, and the exit line is followed by an empty line.
TEST_F(LogTest, MaintenanceToolVariant) {
  LogProgram tool;
  tool.edition = "KelpinX 1.02";
  tool.binkleyTag = "KELPIN ";
  tool.onlyAfterHeader = true;
  tool.exitLineNewline = true;
  SetLogProgram(tool);
  gConfig.logStyle = 3;
  dir_.WriteFile("Morvo.Log", "");
  LogMessage("before the header", kLogError, 0);  // console only
  EXPECT_EQ(Log(), "");
  OpenLog("MAINT", 0);
  LogMessage("Packing", kLogStatistics, 0);
  // The header and first line come from the parent and the last two from the child, all in one
  // file.
  EXPECT_EXIT(LogMessage("Bad or old area file", kLogError, 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Log(),
            "\n> 03 Jul 95 09:05:07 KELPIN KelpinX 1.02 - MAINT\n"
            "> 03 Jul 95 09:05:07 KELPIN Packing\n"
            "> 03 Jul 95 09:05:07 KELPIN Bad or old area file\n"
            "> 03 Jul 95 09:05:07 KELPIN Exiting with errorlevel 1\n\n");
  // Puts the default names and rules back for the tests that follow.
  SetLogProgram(LogProgram{});
}

}  // namespace
}  // namespace morvo
