// The FidoNet packet layout: the 58-byte packet header (FTS-0001 type 2,
// its type 2+ extension of FSC-0039/FSC-0048 and type 2.2 of FSC-0045), its
// codec, its interpretation into the packet's addresses and product, and
// the fixed 14-byte head of a packed message. The reader and the outbound
// packet writer share these layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/node_address.h"

namespace morvo {

inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kPackedMessageHeadSize = 14;
inline constexpr std::uint16_t kPacketType = 2;         // word 0x12 of every header
inline constexpr std::uint16_t kPackedMessageType = 2;  // first word of a packed message

// This system's product codes, written at 0x18 of its packets (low byte;
// the high byte at 0x2A is 0); the recovery knows its own packets by them.
inline constexpr std::uint8_t kProductCode = 0x81;
inline constexpr std::uint8_t kProductCodeTwist = 0x3F;

// Every byte of the header, named after its type 2+ meaning; a type 2.2
// header is held in the same fields (see InterpretPacketHeader), so
// EncodePacketHeader(DecodePacketHeader(image)) == image for any image.
struct PacketHeader {
  std::uint16_t origNode = 0;      // 0x00
  std::uint16_t destNode = 0;      // 0x02
  std::uint16_t year = 0;          // 0x04  type 2.2: origin point
  std::uint16_t month = 0;         // 0x06  0-11; type 2.2: destination point
  std::uint16_t day = 0;           // 0x08  type 2.2: reserved to 0x0F
  std::uint16_t hour = 0;          // 0x0A
  std::uint16_t minute = 0;        // 0x0C
  std::uint16_t second = 0;        // 0x0E
  std::uint16_t baud = 0;          // 0x10  type 2.2: sub-version 2
  std::uint16_t packetType = 0;    // 0x12  2
  std::uint16_t origNet = 0;       // 0x14  type 2+: 0xFFFF from a point (see auxNet)
  std::uint16_t destNet = 0;       // 0x16
  std::uint8_t productLow = 0;     // 0x18
  std::uint8_t revisionMajor = 0;  // 0x19
  std::uint8_t password[8] = {};   // 0x1A  NUL-padded, not always NUL-terminated
  std::uint16_t qOrigZone = 0;     // 0x22  FTS-0001 extension; type 2.2 origin zone
  std::uint16_t qDestZone = 0;     // 0x24  type 2.2 destination zone
  std::uint16_t auxNet = 0;        // 0x26  type 2+; type 2.2: origin domain to 0x2D
  std::uint16_t capWordSwapped = 0;// 0x28  the capability word, bytes swapped
  std::uint8_t productHigh = 0;    // 0x2A
  std::uint8_t revisionMinor = 0;  // 0x2B
  std::uint16_t capWord = 0;       // 0x2C
  std::uint16_t origZone = 0;      // 0x2E  type 2.2: destination domain to 0x35
  std::uint16_t destZone = 0;      // 0x30
  std::uint16_t origPoint = 0;     // 0x32
  std::uint16_t destPoint = 0;     // 0x34
  std::uint8_t productData[4] = {};// 0x36
};

namespace pkt_hdr {
inline constexpr Field origNode{0x00, 2}, destNode{0x02, 2}, year{0x04, 2}, month{0x06, 2},
    day{0x08, 2}, hour{0x0A, 2}, minute{0x0C, 2}, second{0x0E, 2}, baud{0x10, 2},
    packetType{0x12, 2}, origNet{0x14, 2}, destNet{0x16, 2}, productLow{0x18, 1},
    revisionMajor{0x19, 1}, password{0x1A, 8}, qOrigZone{0x22, 2}, qDestZone{0x24, 2},
    auxNet{0x26, 2}, capWordSwapped{0x28, 2}, productHigh{0x2A, 1}, revisionMinor{0x2B, 1},
    capWord{0x2C, 2}, origZone{0x2E, 2}, destZone{0x30, 2}, origPoint{0x32, 2},
    destPoint{0x34, 2}, productData{0x36, 4};
static_assert(Tiles({origNode, destNode, year, month, day, hour, minute, second, baud,
                     packetType, origNet, destNet, productLow, revisionMajor, password,
                     qOrigZone, qDestZone, auxNet, capWordSwapped, productHigh, revisionMinor,
                     capWord, origZone, destZone, origPoint, destPoint, productData},
                    kPacketHeaderSize));
}  // namespace pkt_hdr

// `image` must hold at least kPacketHeaderSize bytes.
void DecodePacketHeader(Bytes image, PacketHeader& out);
// `image` must have room for kPacketHeaderSize bytes.
void EncodePacketHeader(const PacketHeader& header, MutableBytes image);

// The header kinds the reader tells apart.
enum class PacketKind { Type2, Type2Plus, Type22 };

// What a header says about its packet.
struct PacketHeaderView {
  PacketKind kind = PacketKind::Type2;
  NodeAddress origin, destination;  // as written, before any fakenet conversion
  int capability = 0;               // the checked capability word; -1 for type 2.2
  std::uint16_t productCode = 0;
  std::uint8_t revisionMajor = 0, revisionMinor = 0;
};

// The capability word when the word at 0x2C and the byte-swapped copy at
// 0x28 agree in their low 15 bits, else 0.
[[nodiscard]] std::uint16_t CheckedCapabilityWord(const PacketHeader& header);

// Reads the header as type 2+ when the checked capability word has bit 0
// set or the product code's low byte is 12, 26, 63 or 69 (products that
// write the type 2+ fields without a valid capability word); as type 2.2
// when the words at 0x10 and 0x12 are both 2; else as type 2 (net and node
// only, zones and points 0). A type 2+ origin that is a point with net
// 0xFFFF takes its net from the auxiliary net field.
[[nodiscard]] PacketHeaderView InterpretPacketHeader(const PacketHeader& header);

// The fixed head of a packed message, after which come the date text, the
// addressee, the sender, the subject and the text, each NUL-terminated.
struct PackedMessageHead {
  std::uint16_t messageType = kPackedMessageType;
  std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  std::uint16_t attribute = 0, cost = 0;
};

namespace pkt_msg {
inline constexpr Field messageType{0, 2}, origNode{2, 2}, destNode{4, 2}, origNet{6, 2},
    destNet{8, 2}, attribute{10, 2}, cost{12, 2};
static_assert(Tiles({messageType, origNode, destNode, origNet, destNet, attribute, cost},
                    kPackedMessageHeadSize));
// Longest texts of the packed message, the NUL included.
inline constexpr std::size_t kDateTextMax = 21, kToNameMax = 36, kFromNameMax = 36,
                             kSubjectMax = 72;
}  // namespace pkt_msg

void DecodePackedMessageHead(Bytes image, PackedMessageHead& out);
void EncodePackedMessageHead(const PackedMessageHead& head, MutableBytes image);

}  // namespace morvo
