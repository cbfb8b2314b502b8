// The descriptor releaser of the thread that installed it.
#include "platform/descriptors.h"

#include <atomic>
#include <cerrno>

namespace morvo::plat {
namespace {

// Lets an open that ran out of descriptors free one and try again. The function pointer is shared
// between threads, but a per-thread flag keeps threads that did not install it from running it.
std::atomic<DescriptorReleaser> gReleaser{nullptr};
thread_local bool tInstalledHere = false;

}  // namespace

void SetDescriptorReleaser(DescriptorReleaser releaser) {
  gReleaser.store(releaser, std::memory_order_release);
  tInstalledHere = releaser != nullptr;
}

bool RetryAfterNoDescriptor(int err) {
  if (err != EMFILE || !tInstalledHere) return false;
  const DescriptorReleaser releaser = gReleaser.load(std::memory_order_acquire);
  if (releaser == nullptr) return false;
  // The releaser may change errno, which the caller still reads.
  const int saved = errno;
  const bool freed = releaser();
  errno = saved;
  return freed;
}

}  // namespace morvo::plat
