// GetKey's clock and the Alt-Z shell, run for real through the platform's
// program runner.
#include "setup/ui/keyboard.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <string>

#include "platform/dos_system.h"
#include "setup/ui/window.h"
#include "testing/temp_dir.h"
#include "tests/setup/ui/ui_fixture.h"

namespace morvo::ui {
namespace {

class KeyboardTest : public UiTest {
 protected:
  // The clock shows local time, so the zone is fixed to UTC to make the expected hours hold on
  // every machine. The old value is copied first, because setenv may invalidate the pointer from
  // getenv.
  void SetUp() override {
    UiTest::SetUp();
    const char* tz = getenv("TZ");
    savedTz_ = tz != nullptr ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    plat::SetFixedClock(-1);
    // An unset TZ and an empty one mean different things, so the flag decides between restoring
    // and removing it.
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    unsetenv("COMSPEC");
    UiTest::TearDown();
  }
  // A shell script that notes it ran and ends with `status`.
  std::string Script(const testing::TempDir& dir, int status) {
    const std::string path = dir.Sub("shell.sh");
    // The script appends a line on each run, so the number of lines in the file counts the runs.
    dir.WriteFile("shell.sh", "#!/bin/sh\necho ran >> " + dir.Sub("ran") + "\nexit " +
                                  std::to_string(status) + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(KeyboardTest, TheClockShowsTheHourAndMinutes) {
  SetClockShown(true);
  struct Case { std::int64_t time; const char* shown; };
  // 1750000000 is 54400 seconds into its UTC day: 15 hours, 6 minutes and 40 seconds. Six hours
  // less gives 9:06, with a blank for the missing digit, and the last time is exactly midnight.
  const Case cases[] = {{1750000000, "15:06"}, {1750000000 - 6 * 3600, " 9:06"}, {1749945600, " 0:00"}};
  for (const Case& c : cases) {
    plat::SetFixedClock(c.time);
    screen.PushKey('x');
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_EQ(ImageText(screen.Shown(), 72, 1, 5), c.shown);
    EXPECT_EQ(screen.Shown().cells[1][72].attr, 0x4F);
  }
  // Restoring also switches the clock off, so the next GetKey must not draw it again.
  RestoreScreen(24);
  EXPECT_EQ(ImageText(ScreenContents(), 72, 1, 5), "     ") << "RestoreScreen clears the clock";
  screen.PushKey('x');
  (void)GetKey();
  EXPECT_EQ(ImageText(screen.Shown(), 72, 1, 5), "     ") << "and it stays off";
}

TEST_F(KeyboardTest, AltZRunsTheShellAndGivesTheScreenBack) {
  testing::TempDir dir;
  setenv("COMSPEC", Script(dir, 3).c_str(), 1);
  // Text, cursor position and cursor shape are all set to known values, so that each can be
  // compared after the shell has had the terminal.
  PutText("before the shell", 10, 10, 14, 1, 7);
  SetCursorPosition(12, 10);
  SetCursorShape(kCursorLineColour);
  const plat::ScreenImage before = ScreenContents();
  // Alt-Z is used up inside GetKey and never returned: the caller only sees the x that follows.
  screen.PushKeys({kKeyAltZ, 'x'});
  EXPECT_EQ(GetKey(), 'x') << "the shell runs and reading goes on";
  EXPECT_EQ(dir.ReadFile("ran"), "ran\n");
  EXPECT_EQ(screen.Suspensions(), 1);
  // Only the cells are compared here; the cursor is checked separately below.
  EXPECT_EQ(std::memcmp(screen.Shown().cells, before.cells, sizeof before.cells), 0);
  EXPECT_EQ(screen.Shown().cursorColumn, 12);
  EXPECT_EQ(screen.Shown().cursorShape, kCursorLineColour);
  EXPECT_EQ(RunDosShell(), 3) << "the shell's exit status";

  // With every window slot taken the shell is not started. The file still holds two lines, one
  // from Alt-Z and one from the direct call.
  for (int k = 0; k < kMaxWindows; ++k) ASSERT_EQ(OpenWindow(nullptr, 0, 0, 10, 5), 0);
  EXPECT_EQ(RunDosShell(), -1) << "refused with 100 windows open";
  EXPECT_EQ(dir.ReadFile("ran"), "ran\nran\n");
  while (OpenWindowCount() > 0) CloseWindow();
}

}  // namespace
}  // namespace morvo::ui
