// Own-address lookups and the point/fakenet conversion over gConfig.akaList.
#include "common/own_address.h"

#include "common/config_record.h"

namespace morvo {
namespace {

// Netmail boards are configured for own addresses 0 to 11.
constexpr int kNetmailBoardSlots = 12;

// The zone alone decides: an entry with zone 0 counts as empty even when its other fields are
// filled.
bool InUse(const AkaEntry& aka) { return aka.address.zone != 0; }

}  // namespace

int FindOwnAka(const NodeAddress& address) {
  for (int i = 0; i < static_cast<int>(kAkaCount); ++i)
    if (gConfig.akaList[i].address == address) return i;
  return -1;
}

int FindAkaByNetNode(const NodeAddress& address) {
  for (int i = 0; i < static_cast<int>(kAkaCount); ++i) {
    const NodeAddress& own = gConfig.akaList[i].address;
    if (own.zone != 0 && own.net == address.net && own.node == address.node &&
        own.point == address.point)
      return i;
  }
  return -1;
}

bool IsOwnPoint(const NodeAddress& address) {
  if (address.point == 0) return false;
  for (const AkaEntry& aka : gConfig.akaList) {
    const NodeAddress& own = aka.address;
    if (own.zone != 0 && own.point == 0 && own.zone == address.zone && own.net == address.net &&
        own.node == address.node)
      return true;
  }
  return false;
}

// The result is always a valid index into akaList, so callers need no check for -1.
int SelectAka(const NodeAddress& address, std::uint8_t preferred) {
  if (preferred >= 1 && preferred <= kAkaCount && InUse(gConfig.akaList[preferred - 1]))
    return preferred - 1;
  // Each pass drops one condition: first zone, net and node, then zone and net, then zone alone.
  // With own addresses 2:280/1 and 2:281/5, 2:281/9 gets index 1 in the second pass, before the
  // zone-only pass could pick index 0.
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < static_cast<int>(kAkaCount); ++i) {
      const NodeAddress& own = gConfig.akaList[i].address;
      if (own.zone == 0 || own.zone != address.zone) continue;
      if (pass < 2 && own.net != address.net) continue;
      if (pass < 1 && own.node != address.node) continue;
      return i;
    }
  }
  return 0;
}

int NetmailBoardOf(const NodeAddress& address) {
  // Runs downwards, so the highest of several equal entries decides, even when its board is 0.
  for (int i = kNetmailBoardSlots - 1; i >= 0; --i) {
    if (gConfig.akaList[i].address == address) {
      std::uint16_t board = gConfig.netmailBoard[i];
      return board == 0 ? -1 : board;
    }
  }
  return -1;
}

bool IsNetmailBoard(unsigned board) {
  // Needed because an entry without a board holds 0 and would match below.
  if (board == 0) return false;
  for (int i = 0; i < kNetmailBoardSlots; ++i)
    if (gConfig.netmailBoard[i] == board) return true;
  return false;
}

int PointToFakenet(NodeAddress& address) {
  if (address.point == 0) return -1;
  for (int i = 0; i < static_cast<int>(kAkaCount); ++i) {
    const AkaEntry& aka = gConfig.akaList[i];
    if (aka.address.zone == 0 || aka.fakeNet == 0) continue;
    if (aka.address.net == address.net && aka.address.node == address.node) {
      // With own address 2:280/100 and fakenet 30000, 2:280/100.7 becomes 2:30000/7. The zone was
      // not compared; it is taken from the own address.
      address = {aka.address.zone, aka.fakeNet, address.point, 0};
      return i;
    }
  }
  return -1;
}

int FakenetToPoint(NodeAddress& address) {
  if (address.point != 0) return -1;
  for (int i = 0; i < static_cast<int>(kAkaCount); ++i) {
    const AkaEntry& aka = gConfig.akaList[i];
    if (!InUse(aka) || aka.fakeNet == 0 || aka.fakeNet != address.net) continue;
    // The former node is read before the assignment replaces it: 2:30000/7 turns back into
    // 2:280/100.7.
    address = {aka.address.zone, aka.address.net, aka.address.node, address.node};
    return i;
  }
  return -1;
}

}  // namespace morvo
