// The CRC-32 name checksums shared by the tosser, the maintenance tool and
// the setup program. Every variant runs the register of the standard table
// for the reflected polynomial 0xEDB88320, starts at 0xFFFFFFFF and is NOT
// complemented at the end (so the empty input gives 0xFFFFFFFF). The
// variants differ only in what they feed in. Upper-casing folds the ASCII
// letters a-z to A-Z and leaves every other byte, 0x80 and up included,
// as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvo {

inline constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;

// One step of the register: `crc` updated with `byte`.
[[nodiscard]] std::uint32_t CrcUpdate(std::uint32_t crc, std::uint8_t byte);

// Upper-case text: the characters of `text` up to its NUL, each upper-cased.
// `text` must be NUL-terminated.
[[nodiscard]] std::uint32_t CrcUpperText(const char* text);

// Upper-case counted: exactly `n` bytes of `data`, each upper-cased (a NUL
// among them is fed in like any byte). `crc` lets a caller continue a run.
[[nodiscard]] std::uint32_t CrcUpperCounted(const void* data, std::size_t n,
                                            std::uint32_t crc = kCrcStart);

// Exact counted: exactly `n` bytes of `data` as they are.
[[nodiscard]] std::uint32_t CrcExactCounted(const void* data, std::size_t n,
                                            std::uint32_t crc = kCrcStart);
[[nodiscard]] std::uint32_t CrcExactCounted(std::span<const std::uint8_t> data,
                                            std::uint32_t crc = kCrcStart);

// Upper-case to a stop character: the characters of `text` upper-cased, up
// to (not including) the first that is `stop`, NUL or CR. With stop NUL this
// is the text up to its end or its first CR. `stop` is compared with the
// byte as it stands in the text, before upper-casing.
[[nodiscard]] std::uint32_t UpperCrc(const char* text, char stop);

// Subject: the characters of `text` up to its NUL, upper-cased, with blanks
// (' ') and the digits 0-9 skipped. A text of only blanks and digits gives
// 0xFFFFFFFF. The caller cuts the subject to its field first.
[[nodiscard]] std::uint32_t SubjectCrc(const char* text);

}  // namespace morvo
