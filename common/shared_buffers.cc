// The shared buffers of the run.
#include "common/shared_buffers.h"

#include <new>

namespace morvo {

MessageRecord* gMessage = nullptr;

static_assert(sizeof(MessageRecord) == 59802, "the message buffer keeps its size");

bool AllocateSharedBuffers() {
  if (gMessage == nullptr) gMessage = new (std::nothrow) MessageRecord;
  return gMessage != nullptr;
}

void FreeSharedBuffers() {
  delete gMessage;
  gMessage = nullptr;
}

}  // namespace morvo
