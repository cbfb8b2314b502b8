// What the bad-board retoss reads from the first text block of a message
// parked on the bad board.
#pragma once

#include "tosser/engine/toss_engine.h"

namespace morvo {

// The packet origin and destination from the "\x01_SOURCE: " and
// "\x01_DEST: " lines the toss engine put right after the AREA line (each
// "zone:net/node.point"; fewer than three numbers give the zero address).
// The lines right after the AREA line are read, up to the first other
// line: such lines further down are text of the message.
[[nodiscard]] TossPacketFacts BadBoardPacketFacts(const char* text);

// True when the text carries the "\x01MORVO BAD:" line of a security
// violation: such a message stays on the bad board.
[[nodiscard]] bool ParkedForSecurity(const char* text);

}  // namespace morvo
