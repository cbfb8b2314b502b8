// Bringing the temporary base (MSG*.MRV, written while "Message base
// sharing" is on) over into the real .BBS files under the sharing lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "msgbase/hudson/hudson_options.h"
#include "msgbase/hudson/hudson_records.h"

namespace morvo {

// What an update is about to do, told before its first write to the real
// files so that a process that dies during it can be finished or undone.
struct HudsonUpdateNote {
  std::string baseDir;
  std::uint32_t headerOffset = 0;  // whole headers in MSGHDR.BBS before
  std::uint32_t blockOffset = 0;   // whole blocks in MSGTXT.BBS before
  std::uint32_t headers = 0;       // headers of MSGHDR.MRV
  std::uint32_t textBytes = 0;     // size of MSGTXT.MRV
  // MSGINFO.BBS before the update and once it is done. While the copy runs
  // it holds `before` with highMsg already at `after`'s: the numbers the
  // copy takes are reserved, so that a program that stores a message after
  // a kill numbers above them.
  std::array<std::uint8_t, kHudsonInfoSize> before{}, after{};
};

enum class HudsonUpdateStage {
  kStart,        // nothing written yet; from now on the real files change
  kInfoWritten,  // the copy and the final MSGINFO.BBS are on disk
  kEnded,        // the temporary base is gone, or the failed update cut back
};

// The observer (the crash journal) records each stage; a false answer at
// kStart makes the update fail before it writes anything.
using HudsonUpdateObserver = bool (*)(HudsonUpdateStage stage, const HudsonUpdateNote& note);
void SetHudsonUpdateObserver(HudsonUpdateObserver observer);
[[nodiscard]] HudsonUpdateObserver GetHudsonUpdateObserver();

// Appends the temporary base to the real files: numbers raised by the real
// highMsg, text blocks by the real block count, MSGIDX and MSGTOIDX built
// anew, MSGINFO.BBS summed up and flushed; only then are the MSG*.MRV files
// deleted. Copies in chunks of 200 blocks and 104 headers and gives up
// when MBUNLOCK.NOW changes before a chunk. Returns 0 when done or nothing
// to do (sharing off; no MSGHDR.MRV, when the other MSG*.MRV files left
// of a delete are removed; a temporary base without a header is deleted
// without taking the lock), 1 when it failed: then the real files
// are cut back to their sizes before, the temporary base is kept for the
// next run, and "Can't update the message base files" is logged (after the
// specific reason, if any).
[[nodiscard]] int UpdateHudsonBase(const HudsonOptions& options);

// Deletes the temporary base: MSGHDR.MRV first, which holds its messages,
// then every other MSG*.MRV file. Without MSGHDR.MRV the rest is a left
// over of such a delete.
void DeleteTemporaryBase(const HudsonOptions& options);

// Header `image` of the temporary base as the update writes it into the
// real base: number raised by `numberOffset`, first block by `blockOffset`;
// its MSGIDX and MSGTOIDX entries into `idx` (3 bytes) and `toIdx` (36).
// Returns false (image unchanged) when the number would pass 32767.
[[nodiscard]] bool ShiftTemporaryHeader(MutableBytes image, std::uint32_t numberOffset,
                                        std::uint32_t blockOffset, MutableBytes idx,
                                        MutableBytes toIdx);

}  // namespace morvo
