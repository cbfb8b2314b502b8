// The buffers the tosser allocates once at start-up and shares between its
// steps.
#pragma once

#include "common/message_record.h"

namespace morvo {

// The one message record of the run (59802 bytes); nullptr until
// AllocateSharedBuffers succeeded.
extern MessageRecord* gMessage;

// Allocates the shared buffers. Returns false when memory is missing (the
// caller ends with "Not enough memory to initialize Morvo").
[[nodiscard]] bool AllocateSharedBuffers();
// Frees them (the end of Toss and Import).
void FreeSharedBuffers();

}  // namespace morvo
