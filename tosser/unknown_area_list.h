// The unknown-area list: echo tags found by Toss that no area carries,
// kept in MORVO.BDE in the system directory as whole 61-byte records (at
// most 50) for the setup program to install.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvo {

inline constexpr std::size_t kUnknownAreaRecordSize = 61;
inline constexpr std::size_t kUnknownAreaMax = 50;

struct UnknownAreaList {
  std::uint8_t records[kUnknownAreaMax][kUnknownAreaRecordSize] = {};
  std::size_t count = 0;
};

extern UnknownAreaList gUnknownAreaList;

// Reads at most 3051 bytes of MORVO.BDE; the list holds the whole records
// read. A missing or unreadable file gives an empty list.
void LoadUnknownAreaList();
// When the list holds an entry, rewrites MORVO.BDE with exactly its
// entries (atomically). A failure is ignored.
void SaveUnknownAreaList();

}  // namespace morvo
