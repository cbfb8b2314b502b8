// The lock file in one process: held with a sharing lock, and skipped when
// its directory is missing. Two processes: tests/e2e/lock_test.cc.
#include "common/lock_file.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/config_record.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "testing/temp_dir.h"

namespace morvo {
namespace {

TEST(LockFile, MissingDirectoryMeansGoOnWithoutLock) {
  testing::TempDir dir;
  gConfig = ConfigRecord{};
  SetFixedText(gConfig.bbsPath, sizeof gConfig.bbsPath, dir.Sub("no-such-base/"));
  AcquireLock();
  EXPECT_FALSE(LockHeld());
  ReleaseLock();
}

TEST(LockFile, HeldLockDeniesOthersWriting) {
  testing::TempDir dir;
  gConfig = ConfigRecord{};
  SetFixedText(gConfig.bbsPath, sizeof gConfig.bbsPath, dir.path() + "/");
  AcquireLock();
  ASSERT_TRUE(LockHeld());
  EXPECT_EQ(dir.ReadFile("MORVO.LOC"), "");
  plat::DosFile other;
  EXPECT_EQ(plat::DosFile::Open(dir.Sub("morvo.loc"), plat::kOpenWrite, plat::Share::DenyWrite, other),
            plat::kSharingViolation);
  ReleaseLock();
  EXPECT_FALSE(LockHeld());
  EXPECT_EQ(plat::DosFile::Open(dir.Sub("MORVO.LOC"), plat::kOpenWrite, plat::Share::DenyWrite, other),
            plat::kDosOk);
}

// The wait as a program shows it: begin and end once around it, every
// key read, and the three ways it ends.
struct ViewLog {
  int begins = 0, ends = 0, reads = 0;
  int key = 0;                      // what readKey gives
  int releaseAtRead = -1;           // the holder lets go at this read
  plat::DosFile* holder = nullptr;
};
ViewLog gView;

LockWaitView TestView(int waitMs) {
  LockWaitView v;
  v.begin = [] { ++gView.begins; };
  v.end = [] { ++gView.ends; };
  v.readKey = [](int) {
    if (++gView.reads == gView.releaseAtRead) (void)gView.holder->Close();
    return gView.key;
  };
  v.waitMs = waitMs;
  return v;
}

TEST(LockFile, WaitShownThroughTheView) {
  testing::TempDir dir;
  gConfig = ConfigRecord{};
  SetFixedText(gConfig.bbsPath, sizeof gConfig.bbsPath, dir.path() + "/");
  struct Case { const char* what; int key; int releaseAtRead; int waitMs; int result; };
  const Case cases[] = {
      {"Esc gives up", 27, -1, 30000, kLockGivenUp},
      {"other keys are dropped until the time is up", 'x', -1, 250, kLockTimedOut},
      {"taken once the other program ends", 'x', 3, 30000, kLockTaken},
  };
  for (const Case& c : cases) {
    plat::DosFile other;
    ASSERT_EQ(plat::DosFile::Open(dir.Sub("MORVO.LOC"), plat::kOpenWrite | plat::kOpenCreate,
                                  plat::Share::DenyWrite, other),
              plat::kDosOk);
    gView = ViewLog{};
    gView.key = c.key;
    gView.releaseAtRead = c.releaseAtRead;
    gView.holder = &other;
    EXPECT_EQ(TryAcquireLock(TestView(c.waitMs)), c.result) << c.what;
    EXPECT_EQ(gView.begins, 1) << c.what;
    EXPECT_EQ(gView.ends, 1) << c.what;
    EXPECT_EQ(LockHeld(), c.result == kLockTaken) << c.what;
    if (c.releaseAtRead > 0) {
      EXPECT_EQ(gView.reads, c.releaseAtRead) << c.what;
    }
    ReleaseLock();
  }
  // Free at once: no wait shown. No message base configured: no lock, no file.
  gView = ViewLog{};
  EXPECT_EQ(TryAcquireLock(TestView(30000)), kLockTaken);
  EXPECT_EQ(gView.begins, 0);
  ReleaseLock();
  gConfig.bbsPath[0] = '\0';
  EXPECT_EQ(TryAcquireLock(TestView(30000)), kLockNoDirectory);
  EXPECT_FALSE(LockHeld());
}

}  // namespace
}  // namespace morvo
