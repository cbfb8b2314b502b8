// The 96-byte node record of MORVO.NOD (one per connected system,
// signature "NO"), its field table and its codec. Every byte is held,
// reserved ones included, so that encoding a decoded record gives back the
// same 96 bytes. The record holds the node's passwords: MORVO.NOD is
// created readable by its owner only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/node_address.h"

namespace morvo {

inline constexpr std::size_t kNodeRecordSize = 96;
inline constexpr std::uint16_t kNodeSignature = 'N' | ('O' << 8);

// `options` bits.
enum NodeOption : std::uint16_t {
  kNodeReformatDate = 0x0001,    // "Reformat date"
  kNodeTinySeenBy = 0x0002,      // "Tiny SEEN-BYs"
  kNodeIgnorePwd = 0x0008,       // "Ignore": send the packet password, do not require it
  kNodeActive = 0x0010,          // "Active"
  kNodeRoutePoint = 0x0040,      // "Route point"
  kNodePackNetmail = 0x0080,     // "Pack netm.": pack netmail direct for this node
  kNodeForwardRequests = 0x1000, // "Forw.requests"
  kNodeRemoteMaint = 0x2000,     // "Rem.maint"
  kNodeAllowRescan = 0x4000,     // "Allow rescan"
  kNodeNotify = 0x8000,          // "Notify"
};

// `capability`.
inline constexpr std::uint8_t kCapabilityStoneAge = 0;
inline constexpr std::uint8_t kCapabilityType2Plus = 1;

// Texts are NUL-terminated in their arrays; the bytes after the NUL are
// kept as read.
struct NodeRecord {
  std::uint16_t signature = 0;
  std::uint16_t writeLevel = 0;   // 0-32767; at least the area's to write into it
  NodeAddress node;               // the node's address
  NodeAddress viaNode;            // routed via; zone 0 = direct
  std::uint8_t capability = 0;    // kCapabilityStoneAge / kCapabilityType2Plus
  std::uint8_t reserved15 = 0;
  std::uint16_t options = 0;      // NodeOption bits
  std::uint8_t archiver = 0;      // compression method 0 ARC .. 9 RAR
  std::uint8_t reserved19 = 0;
  std::uint32_t groups = 0;       // bit n = areas of group 'A'+n allowed
  std::uint8_t outStatus = 0;     // attach status 0 none .. 5 Direct
  std::uint8_t reserved1F = 0;
  char sysopName[36] = {};
  char password[17] = {};         // AreaMgr password
  std::uint8_t reserved55 = 0;
  char packetPwd[9] = {};         // packet password
  std::uint8_t useAka = 0;        // 0 auto, n = own address n-1
};

// Offsets and sizes of the fields in the 96-byte image.
namespace node_rec {
inline constexpr Field signature{0x00, 2}, writeLevel{0x02, 2}, node{0x04, 8},
    viaNode{0x0C, 8}, capability{0x14, 1}, reserved15{0x15, 1}, options{0x16, 2},
    archiver{0x18, 1}, reserved19{0x19, 1}, groups{0x1A, 4}, outStatus{0x1E, 1},
    reserved1F{0x1F, 1}, sysopName{0x20, 36}, password{0x44, 17}, reserved55{0x55, 1},
    packetPwd{0x56, 9}, useAka{0x5F, 1};
static_assert(Tiles({signature, writeLevel, node, viaNode, capability, reserved15, options,
                     archiver, reserved19, groups, outStatus, reserved1F, sysopName, password,
                     reserved55, packetPwd, useAka},
                    kNodeRecordSize));
}  // namespace node_rec

// Decodes the first 96 bytes of `image` (at least 96; later bytes are not
// looked at).
void DecodeNodeRecord(Bytes image, NodeRecord& out);

// Encodes `rec` into the first 96 bytes of `image` (at least 96); bytes
// after them are left as they are.
void EncodeNodeRecord(const NodeRecord& rec, MutableBytes image);

}  // namespace morvo
