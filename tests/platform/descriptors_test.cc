// The descriptor releaser with every descriptor taken (in a child process,
// death-test style, so the limit never reaches the other tests): the opens
// of the platform layer free one through it and go on, but only on the
// thread that installed it.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/worker_thread.h"
#include "testing/temp_dir.h"

namespace morvo::plat {
namespace {

std::vector<int> gHeld;  // descriptors the releaser may close
int gReleased = 0;

bool CloseOneHeld() {
  if (gHeld.empty()) return false;
  ::close(gHeld.back());
  gHeld.pop_back();
  ++gReleased;
  return true;
}

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "FAILED: %s\n", why);
  std::_Exit(1);
}

void OpensGoOnThroughTheReleaser() {
  testing::TempDir dir;
  dir.WriteFile("a.txt", "a");
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = 64;
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) Fail("setrlimit");
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    gHeld.push_back(fd);
  }
  SetDescriptorReleaser(&CloseOneHeld);
  // The commit worker's kind of thread.
  struct Job {
    std::string path;
    int rc = kDosOk;
  } job{dir.Sub("a.txt")};
  WorkerThread worker;
  const auto run = [](void* arg) {
    Job& j = *static_cast<Job*>(arg);
    DosFile f;
    j.rc = DosFile::Open(j.path, kOpenRead, Share::DenyNone, f);
  };
  if (!StartWorker(worker, run, &job)) Fail("no thread");
  WaitForWorker(worker);
  const int onOtherThread = job.rc;
  if (onOtherThread != kTooManyOpenFiles || gReleased != 0) Fail("another thread used the releaser");
  DosFile f;
  if (DosFile::Open(dir.Sub("a.txt"), kOpenRead, Share::DenyNone, f) != kDosOk || gReleased != 1)
    Fail("open");
  std::vector<DirEntry> found;
  if (FindFiles(dir.path(), "*.TXT", found) != kDosOk || found.size() != 1 || gReleased != 2)
    Fail("directory listing");
  if (WriteWholeFileAtomic(dir.Sub("b.txt"), std::span<const std::uint8_t>()) != kDosOk)
    Fail("whole-file write");
  std::fprintf(stderr, "all opened\n");
  std::_Exit(0);
}

TEST(DescriptorReleaserDeathTest, OpensFreeADescriptorOnlyOnTheInstallingThread) {
  EXPECT_EXIT(OpensGoOnThroughTheReleaser(), ::testing::ExitedWithCode(0), "all opened");
}

}  // namespace
}  // namespace morvo::plat
