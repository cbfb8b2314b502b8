// CRC-32 register of the reflected polynomial 0xEDB88320, without the
// final complement, and the variants built on it.
#include "common/crc32.h"

#include <array>

namespace morvo {
namespace {

// Turns bytes into a CRC register through tables built at compile time. The upper-casing variants
// fold and feed one byte at a time through Step, while CrcExactCounted takes blocks of eight
// through kSlices and uses Step only for the rest. Nothing but constant tables is shared, so a
// counted run can be split by passing the returned register to the next call.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // For i = 1 the first shift drops the set bit and leaves 0xEDB88320; seven more give
    // 0x77073096.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// kSlices[k][b]: the register after byte b followed by k zero bytes, so
// that eight bytes are taken in one step (slicing by eight).
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSlices() {
  std::array<std::array<std::uint32_t, 256>, 8> slices{};
  slices[0] = MakeTable();
  // Row k is row k - 1 advanced by one zero byte, so the rows must be filled in ascending order.
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t b = 0; b < 256; ++b)
      slices[k][b] = slices[0][slices[k - 1][b] & 0xFFu] ^ (slices[k - 1][b] >> 8);
  return slices;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> kSlices = MakeSlices();

inline std::uint32_t Step(std::uint32_t crc, std::uint8_t byte) {
  return kTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

inline std::uint8_t Upper(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}

}  // namespace

std::uint32_t CrcUpdate(std::uint32_t crc, std::uint8_t byte) { return Step(crc, byte); }

std::uint32_t CrcUpperText(const char* text) {
  std::uint32_t crc = kCrcStart;
  for (const auto* p = reinterpret_cast<const std::uint8_t*>(text); *p != 0; ++p)
    crc = Step(crc, Upper(*p));
  return crc;
}

std::uint32_t CrcUpperCounted(const void* data, std::size_t n, std::uint32_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) crc = Step(crc, Upper(p[i]));
  return crc;
}

std::uint32_t CrcExactCounted(const void* data, std::size_t n, std::uint32_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (; n >= 8; n -= 8, p += 8) {
    // The register overlaps only the first four bytes. Shifts assemble them low byte first, so
    // host byte order and alignment do not matter. p[0] has seven bytes after it and takes row 7;
    // p[7] has none and takes row 0.
    const std::uint32_t low = crc ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 |
                                     static_cast<std::uint32_t>(p[3]) << 24);
    crc = kSlices[7][low & 0xFFu] ^ kSlices[6][(low >> 8) & 0xFFu] ^
          kSlices[5][(low >> 16) & 0xFFu] ^ kSlices[4][low >> 24] ^ kSlices[3][p[4]] ^
          kSlices[2][p[5]] ^ kSlices[1][p[6]] ^ kSlices[0][p[7]];
  }
  // Takes the last 0 to 7 bytes: 19 bytes make two blocks and three steps.
  for (; n > 0; --n, ++p) crc = Step(crc, *p);
  return crc;
}

std::uint32_t CrcExactCounted(std::span<const std::uint8_t> data, std::uint32_t crc) {
  return CrcExactCounted(data.data(), data.size(), crc);
}

std::uint32_t UpperCrc(const char* text, char stop) {
  // Where char is signed, a stop of 0x80 or above would be negative and never equal an unsigned
  // text byte.
  const auto stopByte = static_cast<std::uint8_t>(stop);
  std::uint32_t crc = kCrcStart;
  for (const auto* p = reinterpret_cast<const std::uint8_t*>(text);
       *p != 0 && *p != '\r' && *p != stopByte; ++p)
    crc = Step(crc, Upper(*p));
  return crc;
}

std::uint32_t SubjectCrc(const char* text) {
  std::uint32_t crc = kCrcStart;
  for (const auto* p = reinterpret_cast<const std::uint8_t*>(text); *p != 0; ++p) {
    // Skipped bytes leave the register untouched, so "Re: part 12" and "RE:PART3" give the same
    // value.
    if (*p == ' ' || (*p >= '0' && *p <= '9')) continue;
    crc = Step(crc, Upper(*p));
  }
  return crc;
}

}  // namespace morvo
