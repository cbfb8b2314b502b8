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

}  // namespace
}  // namespace morvo
