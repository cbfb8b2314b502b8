// Finishing or undoing an update from the temporary base that a killed
// process left half done, as the crash journal recorded it.
#pragma once

#include "msgbase/hudson/hudson_temp.h"

namespace morvo {

// Puts right an update that a process began (`note`, told at kStart) and
// did not end. With `infoWritten` (kInfoWritten was told) or MSGINFO.BBS
// holding `note.after`, the copy is done: the rest of the temporary base
// is deleted. Otherwise, under the sharing lock, the tails of the real
// files are compared byte for byte with what the copy writes:
//   - all of it there: the copy is finished (MSGINFO.BBS's counts are
//     counted anew from the headers) and the temporary base deleted;
//   - a part, and nothing after it: the real files are cut back to their
//     sizes before and the reserved numbers given back;
//   - a part with something else after it (a program stored messages
//     after the kill): the copied headers are marked deleted, so the other
//     program's messages stay where they are.
// In the last two cases the temporary base stays for the next update. A
// base shorter than before the update (rewritten since) is left alone.
// Returns 0, or 1 when the lock was not had or a file could not be read
// or written (logged).
[[nodiscard]] int RecoverHudsonUpdate(const HudsonUpdateNote& note, bool infoWritten);

}  // namespace morvo
