// Codec of the 96-byte node record.
#include "common/node_record.h"

#include <cassert>

#include "common/record_codec.h"

namespace morvo {

using codec::GetAddress;
using codec::GetText;
using codec::PutAddress;
using codec::PutText;

// Each field is fetched by its offset in node_rec, never by laying the struct over the bytes, so
// the member order and padding of NodeRecord do not matter to the file format.
void DecodeNodeRecord(Bytes image, NodeRecord& out) {
  assert(image.size() >= kNodeRecordSize);
  namespace f = node_rec;
  out.signature = GetWord(image, f::signature.off);
  out.writeLevel = GetWord(image, f::writeLevel.off);
  out.node = GetAddress(image, f::node.off);
  out.viaNode = GetAddress(image, f::viaNode.off);
  // Values are taken as found, without a range check, so that an unknown one still survives being
  // encoded again.
  out.capability = GetByte(image, f::capability.off);
  out.reserved15 = GetByte(image, f::reserved15.off);
  out.options = GetWord(image, f::options.off);
  out.archiver = GetByte(image, f::archiver.off);
  out.reserved19 = GetByte(image, f::reserved19.off);
  out.groups = GetDword(image, f::groups.off);
  out.outStatus = GetByte(image, f::outStatus.off);
  out.reserved1F = GetByte(image, f::reserved1F.off);
  GetText(image, f::sysopName, out.sysopName);
  GetText(image, f::password, out.password);
  out.reserved55 = GetByte(image, f::reserved55.off);
  GetText(image, f::packetPwd, out.packetPwd);
  out.useAka = GetByte(image, f::useAka.off);
}

// Mirrors DecodeNodeRecord field by field. A field added to one must be added to the other, or its
// value is lost between reading and saving.
void EncodeNodeRecord(const NodeRecord& rec, MutableBytes image) {
  assert(image.size() >= kNodeRecordSize);
  namespace f = node_rec;
  // Written as held in `rec`; SaveNodeTable puts the file kind's signature over it afterwards.
  PutWord(image, f::signature.off, rec.signature);
  PutWord(image, f::writeLevel.off, rec.writeLevel);
  PutAddress(image, f::node.off, rec.node);
  PutAddress(image, f::viaNode.off, rec.viaNode);
  PutByte(image, f::capability.off, rec.capability);
  PutByte(image, f::reserved15.off, rec.reserved15);
  PutWord(image, f::options.off, rec.options);
  PutByte(image, f::archiver.off, rec.archiver);
  PutByte(image, f::reserved19.off, rec.reserved19);
  // This offset is 26, not a multiple of 4, which a plain struct overlay would not match.
  PutDword(image, f::groups.off, rec.groups);
  PutByte(image, f::outStatus.off, rec.outStatus);
  PutByte(image, f::reserved1F.off, rec.reserved1F);
  PutText(image, f::sysopName, rec.sysopName);
  PutText(image, f::password, rec.password);
  PutByte(image, f::reserved55.off, rec.reserved55);
  PutText(image, f::packetPwd, rec.packetPwd);
  PutByte(image, f::useAka.off, rec.useAka);
}

}  // namespace morvo
