// The reply links of a JAM base computed from the MSGID and REPLY CRCs of
// its messages. A message replies to the one whose MSGID CRC equals its
// REPLY CRC; the replies to one message are chained in number order.
#pragma once

#include <cstdint>
#include <span>

namespace morvo {

// The three link fields of one message header (message numbers, 0 = none).
struct JamLinks {
  std::uint32_t replyTo = 0, reply1st = 0, replyNext = 0;
  friend bool operator==(const JamLinks&, const JamLinks&) = default;
};

// Entry k of the spans belongs to message number k + 1. A slot holding
// 0xFFFFFFFF takes part in no link (a message without that kludge, or a
// deleted one). For each message k:
//   reply1st  = the lowest number whose REPLY CRC is k's MSGID CRC;
//   replyTo   = the lowest number whose MSGID CRC is k's REPLY CRC;
//   replyNext = (only when replyTo was found) the lowest number above k
//               with k's REPLY CRC and a MSGID CRC other than k's.
// The answers are those of a search through every slot, found with sorted
// tables instead (n log n). `out` must be as long as the CRC spans. False
// when memory is short (`out` then unchanged).
[[nodiscard]] bool ComputeJamReplyLinks(std::span<const std::uint32_t> msgIdCrc,
                                        std::span<const std::uint32_t> replyCrc,
                                        std::span<JamLinks> out);

}  // namespace morvo
