// A FidoNet node address: zone, net, node, point (8 bytes wherever a record
// holds one). Point 0 is not a point; zone 0 means the zone is unknown.
#pragma once

#include <cstdint>

namespace morvo {

struct NodeAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  friend constexpr bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

inline constexpr std::size_t kNodeAddressSize = 8;

}  // namespace morvo
