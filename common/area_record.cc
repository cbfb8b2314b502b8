// Codec of the 830-byte area record.
#include "common/area_record.h"

#include <cassert>

#include "common/record_codec.h"

namespace morvo {

using codec::GetAddress;
using codec::GetText;
using codec::PutAddress;
using codec::PutText;

void DecodeAreaRecord(Bytes image, AreaRecord& out) {
  // The size check disappears in builds with NDEBUG, so callers must ensure the length themselves.
  assert(image.size() >= kAreaRecordSize);
  namespace f = area_rec;
  // The signature is copied without being compared with kAreaSignature or kAreaDefaultsSignature,
  // so one decoder serves both kinds of record and telling them apart is left to the caller.
  out.signature = GetWord(image, f::signature.off);
  out.writeLevel = GetWord(image, f::writeLevel.off);
  GetText(image, f::areaName, out.areaName);
  GetText(image, f::comment, out.comment);
  out.options = GetWord(image, f::options.off);
  out.boardNumRA = GetWord(image, f::boardNumRA.off);
  out.reserved06E = GetByte(image, f::reserved06E.off);
  GetText(image, f::jamPath, out.jamPath);
  out.board = GetWord(image, f::board.off);
  GetText(image, f::originLine, out.originLine);
  out.originAka = GetWord(image, f::originAka.off);
  out.group = GetDword(image, f::group.off);
  out.alsoSeenBy = GetWord(image, f::alsoSeenBy.off);
  out.msgs = GetWord(image, f::msgs.off);
  out.days = GetWord(image, f::days.off);
  out.daysRcvd = GetWord(image, f::daysRcvd.off);
  // All 64 slots are decoded, even those behind the first zone 0, so that leftovers there survive
  // a rewrite. The table leaves 0x200 bytes for them, 8 per slot: slot 1 starts at 0x0FF and slot
  // 63 at 0x2EF.
  for (std::size_t i = 0; i < kAreaExportSize; ++i)
    out.exportNodes[i] = GetAddress(image, f::exportNodes.off + i * kNodeAddressSize);
  out.readSecRA = GetWord(image, f::readSecRA.off);
  // GetBytes takes its length from the field table, not from the destination, so each array must
  // be at least as large as its table entry.
  GetBytes(image, f::reserved2F9, out.reserved2F9);
  GetBytes(image, f::flagsRdRA, out.flagsRdRA);
  out.writeSecRA = GetWord(image, f::writeSecRA.off);
  GetBytes(image, f::reserved303, out.reserved303);
  GetBytes(image, f::flagsWrRA, out.flagsWrRA);
  out.sysopSecRA = GetWord(image, f::sysopSecRA.off);
  GetBytes(image, f::flagsSysRA, out.flagsSysRA);
  GetBytes(image, f::reserved311, out.reserved311);
  out.templateSecQBBS = GetWord(image, f::templateSecQBBS.off);
  GetBytes(image, f::flagsTemplateQBBS, out.flagsTemplateQBBS);
  out.reserved31B = GetByte(image, f::reserved31B.off);
  out.netReplyBoardRA = GetWord(image, f::netReplyBoardRA.off);
  out.areaTypeRA = GetByte(image, f::areaTypeRA.off);
  out.attrRA = GetByte(image, f::attrRA.off);
  out.attr2RA = GetByte(image, f::attr2RA.off);
  out.groupRA = GetWord(image, f::groupRA.off);
  // Words are read one at a time, from 0x323, 0x325 and 0x327, so that the result does not depend
  // on the host's byte order.
  for (std::size_t i = 0; i < 3; ++i) out.altGroupRA[i] = GetWord(image, f::altGroupRA.off + 2 * i);
  out.msgKindsRA = GetByte(image, f::msgKindsRA.off);
  GetText(image, f::qwkName, out.qwkName);
  out.minAgeSBBS = GetWord(image, f::minAgeSBBS.off);
  out.attrSBBS = GetWord(image, f::attrSBBS.off);
  out.replyStatSBBS = GetByte(image, f::replyStatSBBS.off);
  out.groupsQBBS = GetByte(image, f::groupsQBBS.off);
  out.aliasesSBBS = GetByte(image, f::aliasesSBBS.off);
}

// Mirrors DecodeAreaRecord field by field. A field left out here would silently keep whatever
// bytes `image` held before, so a change to the layout has to reach the struct, the field table
// and both functions.
void EncodeAreaRecord(const AreaRecord& rec, MutableBytes image) {
  assert(image.size() >= kAreaRecordSize);
  namespace f = area_rec;
  PutWord(image, f::signature.off, rec.signature);
  PutWord(image, f::writeLevel.off, rec.writeLevel);
  PutText(image, f::areaName, rec.areaName);
  PutText(image, f::comment, rec.comment);
  PutWord(image, f::options.off, rec.options);
  PutWord(image, f::boardNumRA.off, rec.boardNumRA);
  PutByte(image, f::reserved06E.off, rec.reserved06E);
  PutText(image, f::jamPath, rec.jamPath);
  PutWord(image, f::board.off, rec.board);
  PutText(image, f::originLine, rec.originLine);
  PutWord(image, f::originAka.off, rec.originAka);
  PutDword(image, f::group.off, rec.group);
  PutWord(image, f::alsoSeenBy.off, rec.alsoSeenBy);
  PutWord(image, f::msgs.off, rec.msgs);
  PutWord(image, f::days.off, rec.days);
  PutWord(image, f::daysRcvd.off, rec.daysRcvd);
  // Unused slots are written as well, which is why emptying the list means clearing the slots and
  // not just the first one.
  for (std::size_t i = 0; i < kAreaExportSize; ++i)
    PutAddress(image, f::exportNodes.off + i * kNodeAddressSize, rec.exportNodes[i]);
  PutWord(image, f::readSecRA.off, rec.readSecRA);
  PutBytes(image, f::reserved2F9, rec.reserved2F9);
  PutBytes(image, f::flagsRdRA, rec.flagsRdRA);
  PutWord(image, f::writeSecRA.off, rec.writeSecRA);
  PutBytes(image, f::reserved303, rec.reserved303);
  PutBytes(image, f::flagsWrRA, rec.flagsWrRA);
  PutWord(image, f::sysopSecRA.off, rec.sysopSecRA);
  PutBytes(image, f::flagsSysRA, rec.flagsSysRA);
  PutBytes(image, f::reserved311, rec.reserved311);
  PutWord(image, f::templateSecQBBS.off, rec.templateSecQBBS);
  PutBytes(image, f::flagsTemplateQBBS, rec.flagsTemplateQBBS);
  PutByte(image, f::reserved31B.off, rec.reserved31B);
  PutWord(image, f::netReplyBoardRA.off, rec.netReplyBoardRA);
  PutByte(image, f::areaTypeRA.off, rec.areaTypeRA);
  PutByte(image, f::attrRA.off, rec.attrRA);
  PutByte(image, f::attr2RA.off, rec.attr2RA);
  PutWord(image, f::groupRA.off, rec.groupRA);
  for (std::size_t i = 0; i < 3; ++i) PutWord(image, f::altGroupRA.off + 2 * i, rec.altGroupRA[i]);
  PutByte(image, f::msgKindsRA.off, rec.msgKindsRA);
  PutText(image, f::qwkName, rec.qwkName);
  PutWord(image, f::minAgeSBBS.off, rec.minAgeSBBS);
  PutWord(image, f::attrSBBS.off, rec.attrSBBS);
  PutByte(image, f::replyStatSBBS.off, rec.replyStatSBBS);
  PutByte(image, f::groupsQBBS.off, rec.groupsQBBS);
  PutByte(image, f::aliasesSBBS.off, rec.aliasesSBBS);
}

std::size_t AreaExportCount(const AreaRecord& rec) {
  // The index is tested before the zone, so a full list stops at 64 without reading past the
  // array. Entries behind a gap do not count: zones 2, 2, 0, 2 give 2.
  std::size_t n = 0;
  while (n < kAreaExportSize && rec.exportNodes[n].zone != 0) ++n;
  return n;
}

char AreaGroupLetter(const AreaRecord& rec) {
  // Scanning down from 25 makes the highest letter win: group 0x05 has bits 0 and 2 set and gives
  // 'C'. Bit 0 needs no test because the fallback is already 'A'.
  for (int bit = 25; bit > 0; --bit)
    if (rec.group & (1u << bit)) return static_cast<char>('A' + bit);
  return 'A';
}

void MarkAreaAutoDisconnected(AreaRecord& rec) {
  // The bit is added to the options already set; the cast narrows the int that the OR produces.
  rec.options = static_cast<std::uint16_t>(rec.options | kAreaAutoDisconnected);
  // SetFixedText fills the rest of the array with NULs, so no tail of the former comment reaches
  // the file.
  SetFixedText(rec.comment, sizeof rec.comment, kAutoDisconnectedComment);
  // Every slot is reset, since the encoder writes all 64 and old addresses would otherwise remain
  // in the record.
  for (NodeAddress& a : rec.exportNodes) a = NodeAddress{};
}

AreaRecord FreshAreaDefaults() {
  // The zeros come from the member initialisers of AreaRecord; a new field needs one too, or it
  // would start with an indeterminate value here.
  AreaRecord rec;
  rec.options = kAreaSecurity;
  return rec;
}

}  // namespace morvo
