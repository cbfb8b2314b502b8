// Marking exported messages of a JAM base sent after the commit that sent
// them is recorded. Each mark names its message by number and by header
// fields a later change of the header leaves alone, so that the recovery
// after a kill can make it again without marking another message.
#pragma once

#include <cstdint>
#include <span>

#include "msgbase/jam/jam_records.h"

namespace morvo {

struct JamSentMark {
  std::uint32_t msgNum = 0;
  std::uint32_t subfieldLen = 0, txtLen = 0, dateWritten = 0, msgIdCrc = 0;
  std::uint32_t hdrOffset = 0;  // where its header was in .jhr (looked up by number when moved)
};
// The mark of the message whose header is `header`, at `hdrOffset`.
[[nodiscard]] JamSentMark JamSentMarkOf(const JamMessageHeader& header, std::uint32_t hdrOffset);

// Sets the sent bit and dateProcessed (JamMarkProcessed) of every message
// of `marks` in the base `basePath` (path and name, no extension), under
// the base's lock (`lockAttempts` tries, `lockPauseMs` apart). A message
// that is deleted, sent already or no longer the one of its mark is left
// as it is; a base that does not exist is nothing to mark. Returns true,
// or false when the base could not be opened, locked, read or written
// (the marks before the failure are made).
[[nodiscard]] bool MarkJamMessagesSent(const char* basePath, std::span<const JamSentMark> marks,
                                       int lockAttempts = 15, int lockPauseMs = 200);

}  // namespace morvo
