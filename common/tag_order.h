// The case-blind order of area tags: ASCII a-z fold to A-Z, every other
// byte (0x80 and up included) is compared as it is, as an unsigned value.
// The setup program writes the area file in this order and the tosser
// searches it with the same comparison.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvo {

// <0, 0 or >0 as `a` sorts before, equal to or after `b`. A text that is a
// prefix of the other sorts first.
[[nodiscard]] inline int CompareTags(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned ca = static_cast<unsigned char>(a[i]);
    unsigned cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

[[nodiscard]] inline bool EqualTags(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTags(a, b) == 0;
}

}  // namespace morvo
