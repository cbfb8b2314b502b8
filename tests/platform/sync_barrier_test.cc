// The commit barrier: one syncfs per file system written since the last
// barrier, nothing for a barrier with nothing written, and a file system
// whose directory went away still synced (through sync()).
#include "platform/sync_barrier.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/worker_thread.h"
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

// A set taken for a worker thread: the writes after the take count for
// the next barrier, while the worker syncs the set taken.
TEST(SyncBarrier, TakenSetIsSyncedOnAWorkerWhileTheWriterGoesOn) {
  TempDir t;
  ASSERT_EQ(SyncWrittenFileSystems(), kDosOk);
  const std::uint64_t start = SyncBarrierCalls();
  DosFile a;
  ASSERT_TRUE(WriteTo(t.Sub("a"), a));
  struct Job {
    WrittenFileSystems set;
    int rc = -1;
    bool signalsBlocked = false;
  } job;
  TakeWrittenFileSystems(job.set);
  ASSERT_EQ(job.set.directories.size(), 1u);
  WorkerThread worker;
  ASSERT_TRUE(StartWorker(worker, [](void* p) {
    Job& j = *static_cast<Job*>(p);
    j.rc = SyncFileSystems(j.set);
    sigset_t mask;
    j.signalsBlocked = pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 &&
                       sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
  }, &job));
  EXPECT_FALSE(StartWorker(worker, [](void*) {}, nullptr)) << "one job at a time";
  const std::uint8_t more[1] = {'y'};
  ASSERT_TRUE(a.Write(more));  // meanwhile: for the next barrier
  WaitForWorker(worker);
  WaitForWorker(worker);  // none running: returns at once
  EXPECT_EQ(job.rc, kDosOk);
  EXPECT_TRUE(job.signalsBlocked) << "signals go to the main thread";
  EXPECT_EQ(SyncBarrierCalls() - start, 1u);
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
