// Small helpers shared by the fuzz targets: taking the input apart and a
// message to append after reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/message_record.h"

namespace morvo::fuzz {

// Stops the run (a finding) when a property does not hold.
inline void Require(bool ok) {
  if (!ok) std::abort();
}

// A two-byte length, then that many bytes (cut to what is left).
inline std::string_view Piece(const std::uint8_t*& data, std::size_t& size) {
  std::size_t n = 0;
  if (size >= 2) {
    n = static_cast<std::size_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
  } else {
    size = 0;
  }
  if (n > size) n = size;
  std::string_view piece(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return piece;
}

// Byte patches on three files: from data[1] on, groups of four bytes
// (file, with bit 0x80 meaning cut there; offset low; offset high; value).
inline void ApplyPatches(std::string (&files)[3], const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 1; at + 4 <= size; at += 4) {
    std::string& f = files[data[at] % 3];
    const std::size_t offset = static_cast<std::size_t>(data[at + 1] | data[at + 2] << 8);
    if (data[at] & 0x80) {
      if (offset < f.size()) f.resize(offset);
    } else if (!f.empty()) {
      f[offset % f.size()] = static_cast<char>(data[at + 3]);
    }
  }
}

// Raw input as three files: the first byte is skipped (it steered the
// target), then a Piece for `files[order[0]]`, one for `files[order[1]]`,
// and the rest for `files[order[2]]`.
inline void SplitIntoFiles(std::string (&files)[3], const std::uint8_t* data, std::size_t size,
                           const int (&order)[3]) {
  if (size > 0) {
    ++data;
    --size;
  }
  files[order[0]] = std::string(Piece(data, size));
  files[order[1]] = std::string(Piece(data, size));
  files[order[2]] = std::string(reinterpret_cast<const char*>(data), size);
}

// A plain local message with `text` (which must fit the text area).
inline void FillMessage(MessageRecord& m, const char* text) {
  m = MessageRecord{};
  std::strcpy(m.fromName, "Fuzz");
  std::strcpy(m.toName, "All");
  std::strcpy(m.subject, "Append");
  std::strcpy(m.text, text);
  m.year = 2026;
  m.month = 1;
  m.day = 1;
}

}  // namespace morvo::fuzz
