// The unknown-area list: echo tags met while tossing that no area of the
// area table carries, kept in MORVO.BDE in the system directory so that the
// setup program can offer them as new areas. MORVO.BDE is a plain sequence
// of 61-byte records: tag text[51], packet origin address (4 words), own
// address index (word), little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "common/node_address.h"

namespace morvo {

inline constexpr std::size_t kUnknownAreaSize = 61;
inline constexpr std::size_t kMaxUnknownAreas = 50;
// At most this many bytes of MORVO.BDE are read (50 records and one byte).
inline constexpr std::size_t kUnknownAreaReadLimit = 3051;
inline constexpr char kUnknownAreaFileName[] = "MORVO.BDE";

namespace unknown_rec {
inline constexpr Field tag{0, 51}, origin{51, 8}, ownAka{59, 2};
static_assert(Tiles({tag, origin, ownAka}, kUnknownAreaSize));
}  // namespace unknown_rec

struct UnknownArea {
  char tag[51] = {};         // NUL-terminated, at most 50 characters
  NodeAddress origin;        // origin address of the packet that carried it
  std::uint16_t ownAka = 0;  // own address index the packet was addressed to
};

struct UnknownAreaList {
  UnknownArea entries[kMaxUnknownAreas];
  std::size_t count = 0;
};

// Decodes one 61-byte record (image holds at least 61 bytes). The tag is
// cut at its NUL, and after 50 characters when it has none.
void DecodeUnknownArea(Bytes image, UnknownArea& out);
// Encodes one record into the first 61 bytes of `image`; the bytes of the
// tag field after its NUL are written as NULs.
void EncodeUnknownArea(const UnknownArea& in, MutableBytes image);

// Loads MORVO.BDE from `systemDir` into `list`: at most 3051 bytes are read
// and every whole record among them becomes an entry (at most 50). A
// missing or unreadable file gives an empty list. Shows no message.
void LoadUnknownAreas(std::string_view systemDir, UnknownAreaList& list);

// Rewrites MORVO.BDE in `systemDir` with exactly the entries of `list`,
// atomically (a crash leaves the old or the new file). Returns 1 on
// success, 0 on failure (the caller ignores it: the list is a convenience
// for the setup program). Shows no message.
[[nodiscard]] int SaveUnknownAreas(std::string_view systemDir, const UnknownAreaList& list);

// Adds `tag` (cut after 50 characters) with the packet's origin and own
// address index unless the list is full or already holds the tag (compared
// case-blind). Returns 1 when an entry was added, else 0.
int AddUnknownArea(UnknownAreaList& list, std::string_view tag, const NodeAddress& origin,
                   std::uint16_t ownAka);

}  // namespace morvo
