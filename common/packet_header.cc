// Packet header and packed-message head codecs, and the reading of a header
// as type 2, 2+ or 2.2.
#include "common/packet_header.h"

namespace morvo {

// Fills every member of h from its fixed offset and judges nothing, so a header with odd values
// decodes as well as a good one. The static_assert on the pkt_hdr fields proves that they cover
// the 58 bytes without gap or overlap, but not that each has its line here; a new field needs one
// here and one in EncodePacketHeader.
void DecodePacketHeader(Bytes b, PacketHeader& h) {
  using namespace pkt_hdr;
  h.origNode = GetWord(b, origNode.off);
  h.destNode = GetWord(b, destNode.off);
  h.year = GetWord(b, year.off);
  h.month = GetWord(b, month.off);
  h.day = GetWord(b, day.off);
  h.hour = GetWord(b, hour.off);
  h.minute = GetWord(b, minute.off);
  h.second = GetWord(b, second.off);
  h.baud = GetWord(b, baud.off);
  h.packetType = GetWord(b, packetType.off);
  h.origNet = GetWord(b, origNet.off);
  h.destNet = GetWord(b, destNet.off);
  h.productLow = GetByte(b, productLow.off);
  h.revisionMajor = GetByte(b, revisionMajor.off);
  GetBytes(b, password, h.password);
  h.qOrigZone = GetWord(b, qOrigZone.off);
  h.qDestZone = GetWord(b, qDestZone.off);
  h.auxNet = GetWord(b, auxNet.off);
  // Kept with its bytes still swapped, so that encoding gives back the same image;
  // CheckedCapabilityWord undoes the swap on a copy.
  h.capWordSwapped = GetWord(b, capWordSwapped.off);
  h.productHigh = GetByte(b, productHigh.off);
  h.revisionMinor = GetByte(b, revisionMinor.off);
  h.capWord = GetWord(b, capWord.off);
  h.origZone = GetWord(b, origZone.off);
  h.destZone = GetWord(b, destZone.off);
  h.origPoint = GetWord(b, origPoint.off);
  h.destPoint = GetWord(b, destPoint.off);
  GetBytes(b, productData, h.productData);
}

// Mirrors DecodePacketHeader field by field. All 58 bytes are written, so the target need not be
// cleared first.
void EncodePacketHeader(const PacketHeader& h, MutableBytes b) {
  using namespace pkt_hdr;
  PutWord(b, origNode.off, h.origNode);
  PutWord(b, destNode.off, h.destNode);
  PutWord(b, year.off, h.year);
  PutWord(b, month.off, h.month);
  PutWord(b, day.off, h.day);
  PutWord(b, hour.off, h.hour);
  PutWord(b, minute.off, h.minute);
  PutWord(b, second.off, h.second);
  PutWord(b, baud.off, h.baud);
  PutWord(b, packetType.off, h.packetType);
  PutWord(b, origNet.off, h.origNet);
  PutWord(b, destNet.off, h.destNet);
  PutByte(b, productLow.off, h.productLow);
  PutByte(b, revisionMajor.off, h.revisionMajor);
  PutBytes(b, password, h.password);
  PutWord(b, qOrigZone.off, h.qOrigZone);
  PutWord(b, qDestZone.off, h.qDestZone);
  PutWord(b, auxNet.off, h.auxNet);
  PutWord(b, capWordSwapped.off, h.capWordSwapped);
  PutByte(b, productHigh.off, h.productHigh);
  PutByte(b, revisionMinor.off, h.revisionMinor);
  PutWord(b, capWord.off, h.capWord);
  PutWord(b, origZone.off, h.origZone);
  PutWord(b, destZone.off, h.destZone);
  PutWord(b, origPoint.off, h.origPoint);
  PutWord(b, destPoint.off, h.destPoint);
  PutBytes(b, productData, h.productData);
}

// Two zero words agree as well, so a plain type 2 header gives 0 just like a mismatch. Bit 15 is
// left out of the comparison but not out of the result: 0x8001 with the copy 0x0100 returns
// 0x8001.
std::uint16_t CheckedCapabilityWord(const PacketHeader& h) {
  // The shifts work in int, so the cast is needed to drop the bits above 15: 0x0100 gives 0x0001 |
  // 0x10000, cut to 0x0001.
  const auto swapped = static_cast<std::uint16_t>((h.capWordSwapped >> 8) | (h.capWordSwapped << 8));
  return (h.capWord & 0x7FFF) == (swapped & 0x7FFF) ? h.capWord : 0;
}

PacketHeaderView InterpretPacketHeader(const PacketHeader& h) {
  PacketHeaderView v;
  const std::uint16_t capability = CheckedCapabilityWord(h);
  const std::uint8_t low = h.productLow;
  // This test must come before the type 2.2 one: a header that passes it is type 2+ even if its
  // baud and packetType are both 2. A match by product code alone can leave the capability at 0.
  if ((capability & 1) != 0 || low == 12 || low == 26 || low == 63 || low == 69) {
    v.kind = PacketKind::Type2Plus;
    v.capability = capability;
    v.origin = {h.origZone, h.origNet, h.origNode, h.origPoint};
    // Example: net 0xFFFF, point 5 and auxNet 280 give net 280. With point 0 the 0xFFFF stays as
    // written.
    if (h.origPoint != 0 && h.origNet == 0xFFFF) v.origin.net = h.auxNet;
    v.destination = {h.destZone, h.destNet, h.destNode, h.destPoint};
    v.productCode = static_cast<std::uint16_t>(low | (h.productHigh << 8));
    v.revisionMajor = h.revisionMajor;
    v.revisionMinor = h.revisionMinor;
  } else if (h.baud == 2 && h.packetType == 2) {
    v.kind = PacketKind::Type22;
    // No real capability word can be -1, which is why the view holds it as an int.
    v.capability = -1;
    // In type 2.2 the date words hold the points and 0x22/0x24 the zones.
    v.origin = {h.qOrigZone, h.origNet, h.origNode, h.year};
    v.destination = {h.qDestZone, h.destNet, h.destNode, h.month};
    // Bytes 0x2A and 0x2B lie in the origin domain here, so the high product byte and the minor
    // revision are not taken from them.
    v.productCode = low;
    v.revisionMajor = h.revisionMajor;
  } else {
    // Also reached when packetType is not 2, so this kind does not prove a valid packet type.
    // Zones stay 0 even if qOrigZone or qDestZone is filled.
    v.kind = PacketKind::Type2;
    v.origin = {0, h.origNet, h.origNode, 0};
    v.destination = {0, h.destNet, h.destNode, 0};
    v.productCode = low;
    v.revisionMajor = h.revisionMajor;
  }
  return v;
}

// The message type is stored but not compared with kPackedMessageType; that test is left to the
// caller.
void DecodePackedMessageHead(Bytes b, PackedMessageHead& m) {
  using namespace pkt_msg;
  m.messageType = GetWord(b, messageType.off);
  m.origNode = GetWord(b, origNode.off);
  m.destNode = GetWord(b, destNode.off);
  m.origNet = GetWord(b, origNet.off);
  m.destNet = GetWord(b, destNet.off);
  m.attribute = GetWord(b, attribute.off);
  m.cost = GetWord(b, cost.off);
}

void EncodePackedMessageHead(const PackedMessageHead& m, MutableBytes b) {
  using namespace pkt_msg;
  PutWord(b, messageType.off, m.messageType);
  PutWord(b, origNode.off, m.origNode);
  PutWord(b, destNode.off, m.destNode);
  PutWord(b, origNet.off, m.origNet);
  PutWord(b, destNet.off, m.destNet);
  PutWord(b, attribute.off, m.attribute);
  PutWord(b, cost.off, m.cost);
}

}  // namespace morvo
