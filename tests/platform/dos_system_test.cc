// Clocks, environment, free space, file systems and the open-file limit.
#include "platform/dos_system.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "testing/temp_dir.h"

namespace morvo::plat {
namespace {

using morvo::testing::TempDir;

// Checks the platform layer's clocks, environment, directories and limits against the real system.
// The fixed clock, TZ, the environment and the current directory belong to the whole process.
// Tests that change them put them back before they end, or a later test in the same run would see
// the change. The open-file test works in a forked child instead.
TEST(DosSystem, FixedClockAndLocalTime) {
  SetFixedClock(1700000000);
  EXPECT_EQ(Now(), 1700000000);
  // -1 gives the clock back to the system, whose time must then lie past the moment fixed above.
  SetFixedClock(-1);
  EXPECT_GT(Now(), 1700000000);

  const std::int64_t times[] = {0, 86399, 951782400 /* 29 Feb 2000 */, 1700000000, 2147483647};
  for (std::int64_t t : times) {
    std::tm local = LocalTime(t);
    EXPECT_EQ(MakeLocalTime(local), t) << t;
  }
  std::int64_t start = MonotonicMs();
  SleepMs(20);
  EXPECT_GE(MonotonicMs() - start, 20);
}

TEST(DosSystem, PinnedLocalZoneIsTheUnsetOne) {
  const char* old = getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  const bool had = old != nullptr;
  const std::int64_t times[] = {0, 951782400, 1700000000, 1719835200 /* 1 July 2024 12:00 UTC */};
  // The readings with TZ unset are the reference, so they are taken before the zone is pinned.
  unsetenv("TZ");
  tzset();
  std::tm unset[4];
  for (int i = 0; i < 4; ++i) unset[i] = LocalTime(times[i]);
  PinLocalZone();
  for (int i = 0; i < 4; ++i) {
    const std::tm pinned = LocalTime(times[i]);
    EXPECT_EQ(pinned.tm_hour, unset[i].tm_hour) << times[i];
    EXPECT_EQ(pinned.tm_gmtoff, unset[i].tm_gmtoff) << times[i];
    EXPECT_EQ(MakeLocalTime(unset[i]), times[i]) << times[i];
  }
  // A zone that is set stays the one used.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  PinLocalZone();
  // Noon UTC in July lies between the March and November changes of this rule, so daylight time
  // applies: 12 - 4 = 8. Standard time would give 7.
  EXPECT_EQ(LocalTime(1719835200).tm_hour, 8);
  if (had) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  // setenv and unsetenv change only the variable; the C library takes the zone over here.
  tzset();
}

TEST(DosSystem, EnvironmentAndOwnDirectory) {
  setenv("MORVO_TEST_VAR", "x y", 1);
  EXPECT_EQ(GetEnvironment("MORVO_TEST_VAR"), "x y");
  unsetenv("MORVO_TEST_VAR");
  EXPECT_EQ(GetEnvironment("MORVO_TEST_VAR"), "");
  std::string dir = OwnExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(FileExists(dir + "platform_tests"));
}

TEST(DosSystem, FileSystemsAndSpace) {
  TempDir t;
  t.MakeDir("Inbound");
  t.MakeDir("Outbound");
  EXPECT_GT(FreeDiskSpace(t.Sub("INBOUND")), 0);
  EXPECT_EQ(FreeDiskSpace(t.Sub("missing")), -1);
  EXPECT_TRUE(SameFileSystem(t.Sub("inbound"), t.Sub("OUTBOUND")));
  EXPECT_FALSE(SameFileSystem(t.Sub("inbound"), "/proc"));
  EXPECT_FALSE(SameFileSystem(t.Sub("inbound"), t.Sub("missing")));
}

TEST(DosSystem, CurrentDirectoryCaseBlind) {
  TempDir t;
  t.MakeDir("Work");
  std::string before = CurrentDirectory();
  ASSERT_EQ(ChangeDirectory(t.Sub("WORK")), kDosOk);
  EXPECT_EQ(CurrentDirectory(), t.Sub("Work") + "/");
  EXPECT_EQ(ChangeDirectory(t.Sub("none")), kPathNotFound);
  ASSERT_EQ(ChangeDirectory(before), kDosOk);
}

TEST(DosSystem, OpenFileLimitIsNeverLowered) {
  // The limit belongs to the process, so a child lowers its own and reports by exit code: 90 if
  // the limit could not be set, 91 if asking for 40 changed it, 92 if asking for 255 did not give
  // 255.
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < 300) _exit(0);  // nothing to test
    rl.rlim_cur = 100;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(90);
    RaiseOpenFileLimit(40);
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur != 100) _exit(91);
    RaiseOpenFileLimit(255);
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur != 255) _exit(92);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace morvo::plat
