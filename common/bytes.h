// Little-endian field access for the fixed-layout records of the system's
// files, and a compile-time proof that a record's fields tile it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

namespace morvo {

struct Field {
  std::size_t off, size;
  [[nodiscard]] constexpr std::size_t end() const { return off + size; }
};

// True when `fields`, in order, cover [0, total) without gaps or overlaps.
constexpr bool Tiles(std::initializer_list<Field> fields, std::size_t total) {
  std::size_t next = 0;
  for (Field f : fields) {
    if (f.off != next) return false;
    next += f.size;
  }
  return next == total;
}

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

inline std::uint8_t GetByte(Bytes b, std::size_t off) { return b[off]; }
inline std::uint16_t GetWord(Bytes b, std::size_t off) {
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::uint32_t GetDword(Bytes b, std::size_t off) {
  return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
         (static_cast<std::uint32_t>(b[off + 2]) << 16) |
         (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
inline void PutByte(MutableBytes b, std::size_t off, std::uint8_t v) { b[off] = v; }
inline void PutWord(MutableBytes b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutDword(MutableBytes b, std::size_t off, std::uint32_t v) {
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
  b[off + 2] = static_cast<std::uint8_t>(v >> 16);
  b[off + 3] = static_cast<std::uint8_t>(v >> 24);
}

inline void GetBytes(Bytes b, Field f, std::uint8_t* out) {
  std::memcpy(out, b.data() + f.off, f.size);
}
inline void PutBytes(MutableBytes b, Field f, const std::uint8_t* in) {
  std::memcpy(b.data() + f.off, in, f.size);
}

// Length of a NUL-terminated text held in a fixed array of `size` bytes
// (the whole array when it holds no NUL).
inline std::size_t FixedLength(const std::uint8_t* text, std::size_t size) {
  const void* nul = std::memchr(text, 0, size);
  return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text) : size;
}
inline std::size_t FixedLength(const char* text, std::size_t size) {
  return FixedLength(reinterpret_cast<const std::uint8_t*>(text), size);
}

// Copies `text` into a fixed array of `size` bytes, cut to size-1 bytes,
// NUL-terminated and NUL-filled to the end.
inline void SetFixedText(char* dst, std::size_t size, std::string_view text) {
  std::size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(dst, text.data(), n);
  std::memset(dst + n, 0, size - n);
}

}  // namespace morvo
