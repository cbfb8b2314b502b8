// The one in-memory message of the tosser, shared by every piece that
// reads, stores, forwards or writes a message. Allocated once per run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/node_address.h"

namespace morvo {

inline constexpr std::size_t kMessageTextRoom = 49152;     // text buffer incl. NUL
inline constexpr std::size_t kPacketTextLimit = 47104;     // a packet text may use this much incl. NUL
inline constexpr std::size_t kMessageHeadRoom = 192;       // packed header, date, names in front of the text
inline constexpr std::size_t kTinySeenBySize = 1024;
inline constexpr std::size_t kSeenBySize = 8192;
inline constexpr std::size_t kPathSize = 1024;

struct MessageRecord {
  char fromName[36];
  char toName[36];
  char subject[72];
  char dateText[21];   // the date text as received, up to 20 characters
  char dateOut[21];    // regenerated date for outgoing packets; empty until then
  std::uint16_t year, month, day, hour, minute, second;
  std::uint16_t attribute, cost;
  NodeAddress origin, destination;
  // Kept free directly in front of `text`: the packet writer builds the
  // packed message header, date and names here so the text is never copied.
  std::uint8_t headRoom[kMessageHeadRoom];
  char text[kMessageTextRoom];  // NUL-terminated, CR line ends
  char tinySeenBy[kTinySeenBySize];
  char seenBy[kSeenBySize];
  char path[kPathSize];
};

static_assert(offsetof(MessageRecord, text) - offsetof(MessageRecord, headRoom) == kMessageHeadRoom,
              "the head room must lie directly in front of the text");

}  // namespace morvo
