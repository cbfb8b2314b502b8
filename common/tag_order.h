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

// The longest tag a record holds.
inline constexpr std::size_t kMaxTagLength = 50;

// A tag that came from outside (a packet, a request, MORVO.BDE) cut at its
// first control character (below 0x20, or 0x7F).
[[nodiscard]] inline std::string_view TagBeforeControl(std::string_view tag) {
  std::size_t n = 0;
  while (n < tag.size() && static_cast<unsigned char>(tag[n]) >= 0x20 &&
         static_cast<unsigned char>(tag[n]) != 0x7F)
    ++n;
  return tag.substr(0, n);
}

// True for a tag mail can be filed under: 1 to 50 bytes from 0x21 to 0x7E,
// none of them '"'.
[[nodiscard]] inline bool UsableTag(std::string_view tag) {
  if (tag.empty() || tag.size() > kMaxTagLength) return false;
  for (char ch : tag) {
    const unsigned c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E || c == '"') return false;
  }
  return true;
}

}  // namespace morvo
