// The written-file-system set and its syncfs barrier.
#include "platform/sync_barrier.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/dos_error.h"

namespace morvo::plat {
namespace {

// One entry per file system written since the last barrier, with the
// directory of the file noted last: syncfs goes through a descriptor of it,
// opened only for the barrier (a file's own descriptor may be closed by
// then, and holding one open would cost a descriptor all run long).
struct WrittenFs {
  std::uint64_t device = 0;
  std::string directory;
};

constexpr int kMaxFileSystems = 16;
// Writers on any thread note here; the set is taken under the lock. The
// epoch is read without it on every write (a file noted in the current
// epoch returns at once).
std::mutex gLock;
WrittenFs gFs[kMaxFileSystems];
int gFsCount = 0;
bool gOverflow = false;  // a file system without a slot: the barrier syncs all
std::atomic<std::uint64_t> gEpoch{1};
std::atomic<std::uint64_t> gCalls{0};

void SetDirectory(std::string& out, std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) out.assign(1, '.');
  else out.assign(path.data(), slash == 0 ? 1 : slash);
}

}  // namespace

void NoteFileWritten(std::uint64_t device, std::string_view path, std::uint64_t& epoch) {
  if (epoch == gEpoch.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> hold(gLock);
  epoch = gEpoch.load(std::memory_order_relaxed);
  for (int i = 0; i < gFsCount; ++i) {
    if (gFs[i].device == device) {
      SetDirectory(gFs[i].directory, path);
      return;
    }
  }
  if (gFsCount == kMaxFileSystems) {
    gOverflow = true;
    return;
  }
  gFs[gFsCount].device = device;
  SetDirectory(gFs[gFsCount].directory, path);
  ++gFsCount;
}

void TakeWrittenFileSystems(WrittenFileSystems& out) {
  out.directories.clear();
  const std::lock_guard<std::mutex> hold(gLock);
  for (int i = 0; i < gFsCount; ++i) out.directories.push_back(gFs[i].directory);
  out.all = gOverflow;
  gFsCount = 0;
  gOverflow = false;
  gEpoch.fetch_add(1, std::memory_order_acq_rel);
}

int SyncFileSystems(const WrittenFileSystems& set) {
  int rc = kDosOk;
  bool all = set.all;
  for (const std::string& directory : set.directories) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // The directory is gone or no descriptor is left: sync everything.
      all = true;
      continue;
    }
    if (syncfs(fd) != 0 && errno != EINVAL && errno != EROFS) rc = kWriteFault;
    close(fd);
  }
  if (all) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    sync();
  }
  return rc;
}

int SyncWrittenFileSystems() {
  WrittenFileSystems set;
  TakeWrittenFileSystems(set);
  return SyncFileSystems(set);
}

std::uint64_t SyncBarrierCalls() { return gCalls.load(std::memory_order_relaxed); }

}  // namespace morvo::plat
