// A FidoNet node address: zone, net, node, point (8 bytes wherever a record
// holds one). Point 0 is not a point; zone 0 means the zone is unknown.
// Also the address text forms: formatting and a strict parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvo {

struct NodeAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  friend constexpr bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

inline constexpr std::size_t kNodeAddressSize = 8;

// Room for the longest address text, "65535:65535/65535.65535", and its NUL.
inline constexpr std::size_t kAddressTextSize = 24;

// Orders addresses by zone, then net, node and point: <0, 0 or >0.
[[nodiscard]] constexpr int CompareNodeAddress(const NodeAddress& a, const NodeAddress& b) {
  if (a.zone != b.zone) return a.zone < b.zone ? -1 : 1;
  if (a.net != b.net) return a.net < b.net ? -1 : 1;
  if (a.node != b.node) return a.node < b.node ? -1 : 1;
  if (a.point != b.point) return a.point < b.point ? -1 : 1;
  return 0;
}

// "zone:" when the zone is not 0, then "net/node", then ".point" when the
// point is not 0. The result lives in one of two static buffers used in
// turn, so two results may appear in one formatted line; a third call
// overwrites the first result.
[[nodiscard]] const char* FormatAddress(const NodeAddress& address);

// As FormatAddress, but the point is always written, also when 0. Shares
// the two buffers with FormatAddress.
[[nodiscard]] const char* FormatAddress4D(const NodeAddress& address);

// Writes the FormatAddress (or, with `alwaysPoint`, the FormatAddress4D)
// text into `out` of `size` bytes, cut to fit and NUL-terminated. Returns
// the length of the full text.
std::size_t FormatAddressTo(char* out, std::size_t size, const NodeAddress& address,
                            bool alwaysPoint = false);

// Reads one address from `text`, which must hold nothing else. Accepted:
//   "zone:net/node[.point]"  complete;
//   "net/node[.point]"       the zone from `previous`;
//   "node[.point]"           zone and net from `previous`;
//   ".point"                 zone, net and node from `previous`.
// A point left out is 0. Numbers are decimal digits with a value up to
// 65535. When `fakeNet` is given a trailing "-net" is allowed and stored
// there (0 when the text has none); without it a '-' is refused. Returns
// true and sets `out`; returns false for anything else (empty text, a part
// missing, blanks, a sign, a number above 65535, a stray character),
// leaving `out` and `*fakeNet` unchanged.
[[nodiscard]] bool ParseNodeAddress(std::string_view text, const NodeAddress& previous,
                                    NodeAddress& out, std::uint16_t* fakeNet = nullptr);

}  // namespace morvo
