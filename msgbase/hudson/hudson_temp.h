// Bringing the temporary base (MSG*.MRV, written while "Message base
// sharing" is on) over into the real .BBS files under the sharing lock.
#pragma once

#include "msgbase/hudson/hudson_options.h"

namespace morvo {

// Appends the temporary base to the real files: numbers raised by the real
// highMsg, text blocks by the real block count, MSGIDX and MSGTOIDX built
// anew, MSGINFO.BBS summed up and flushed; only then are the MSG*.MRV files
// deleted. Copies in chunks of 200 blocks and 104 headers and gives up
// when MBUNLOCK.NOW changes before a chunk. Returns 0 when done or nothing
// to do (sharing off, no MSGHDR.MRV; a temporary base without a header is
// deleted without taking the lock), 1 when it failed: then the real files
// are cut back to their sizes before, the temporary base is kept for the
// next run, and "Can't update the message base files" is logged (after the
// specific reason, if any).
[[nodiscard]] int UpdateHudsonBase(const HudsonOptions& options);

}  // namespace morvo
