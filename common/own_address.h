// The system's own addresses (gConfig.akaList): finding and choosing one,
// the netmail board of each, and the conversion between point addresses
// and their fakenet form.
#pragma once

#include <cstdint>

#include "common/node_address.h"

namespace morvo {

// The first own address (0 to 15) equal to `address` in all four fields,
// or -1.
[[nodiscard]] int FindOwnAka(const NodeAddress& address);

// The first own address in use whose net, node and point equal those of
// `address` (the zone is not compared), or -1.
[[nodiscard]] int FindAkaByNetNode(const NodeAddress& address);

// True when `address` is a point (point not 0) of an own address in use
// that is not itself a point: same zone, net and node.
[[nodiscard]] bool IsOwnPoint(const NodeAddress& address);

// The own address to use towards `address`. `preferred` 1 to 16 names own
// address preferred-1 and wins when that one is in use. Otherwise the first
// own address in use with the same zone, net and node; else the same zone
// and net; else the same zone; else the main address (0).
[[nodiscard]] int SelectAka(const NodeAddress& address, std::uint8_t preferred);

// The netmail board of the own address among entries 11 down to 0 that
// equals `address` in all four fields; -1 when none matches or its board
// is 0.
[[nodiscard]] int NetmailBoardOf(const NodeAddress& address);

// True when `board` is one of the 12 configured netmail boards. Board 0
// ("none") is never a netmail board.
[[nodiscard]] bool IsNetmailBoard(unsigned board);

// Turns a point of an own address that has a fakenet net into its fakenet
// form: zone of the own address, net = its fakenet net, node = the former
// point, point 0. Own addresses are tried in index order; returns the index
// of the one used, or -1 with `address` unchanged.
int PointToFakenet(NodeAddress& address);

// The inverse: an address with point 0 whose net is the fakenet net (not 0)
// of an own address in use becomes point = the former node, zone, net and node =
// those of the own address. Returns the index of the own address, or -1
// with `address` unchanged.
int FakenetToPoint(NodeAddress& address);

}  // namespace morvo
