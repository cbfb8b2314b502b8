// The commit barrier: one syncfs per file system written since the last
// barrier, nothing for a barrier with nothing written, and a file system
// whose directory went away still synced (through sync()).
#include "platform/sync_barrier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "testing/temp_dir.h"

namespace morvo::plat {
namespace {

using morvo::testing::TempDir;

bool WriteTo(const std::string& path, DosFile& f) {
  const std::uint8_t byte[1] = {'x'};
  return DosFile::Open(path, kOpenReadWrite | kOpenCreate, Share::DenyNone, f) == kDosOk &&
         f.Write(byte);
}

TEST(SyncBarrier, OneSyncPerWrittenFileSystem) {
  TempDir t;
  ASSERT_EQ(SyncWrittenFileSystems(), kDosOk);  // whatever earlier tests left
  const std::uint64_t start = SyncBarrierCalls();
  DosFile a, b;
  ASSERT_TRUE(WriteTo(t.Sub("a"), a));
  ASSERT_TRUE(WriteTo(t.Sub("b"), b));
  const std::uint8_t more[3] = {1, 2, 3};
  ASSERT_TRUE(a.WriteAt(10, more));
  ASSERT_EQ(SyncWrittenFileSystems(), kDosOk);
  EXPECT_EQ(SyncBarrierCalls() - start, 1u);  // two files, one file system

  ASSERT_EQ(SyncWrittenFileSystems(), kDosOk);  // nothing written since
  EXPECT_EQ(SyncBarrierCalls() - start, 1u);

  // Each new epoch notes the file again, once.
  ASSERT_TRUE(b.Write(more));
  ASSERT_TRUE(b.Truncate(1));
  ASSERT_EQ(SyncWrittenFileSystems(), kDosOk);
  EXPECT_EQ(SyncBarrierCalls() - start, 2u);
}

TEST(SyncBarrier, DirectoryRemovedBeforeTheBarrier) {
  TempDir t;
  ASSERT_EQ(SyncWrittenFileSystems(), kDosOk);
  const std::uint64_t start = SyncBarrierCalls();
  t.MakeDir("gone");
  {
    DosFile f;
    ASSERT_TRUE(WriteTo(t.Sub("gone/file"), f));
  }
  ASSERT_EQ(std::remove(t.Sub("gone/file").c_str()), 0);
  ASSERT_EQ(std::remove(t.Sub("gone").c_str()), 0);
  EXPECT_EQ(SyncWrittenFileSystems(), kDosOk);
  EXPECT_EQ(SyncBarrierCalls() - start, 2u);  // the failed directory, then sync()
}

}  // namespace
}  // namespace morvo::plat
