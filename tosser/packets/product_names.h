// Product names of the FidoNet product codes, for the packet lines of the
// log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvo {

inline constexpr std::size_t kNamedProductCodes = 254;  // codes 0x00 to 0xFD
inline constexpr std::size_t kProductNameSize = 8;      // "%04hX" and its NUL

// The name the FTSC product code list gives for `code` (0 to 253), or the
// code as "%04hX" written into `buffer` when the code is higher or has no
// name. The result is a static text or `buffer`.
[[nodiscard]] const char* ProductName(std::uint16_t code, char (&buffer)[kProductNameSize]);

}  // namespace morvo
