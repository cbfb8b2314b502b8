// Byte codecs of the JAM records, the JAM CRC and the bounded subfield walk.
#include "msgbase/jam/jam_records.h"

#include "common/crc32.h"

namespace morvo {

// The codecs take each field's place from the offset tables in jam_records.h, whose static_asserts
// prove that the fields fill the record without gap or overlap. Struct padding and host byte order
// therefore never reach the disk image. The signature is copied, not compared with kJamSignature
// here.
void DecodeJamHeaderInfo(Bytes b, JamHeaderInfo& out) {
  GetBytes(b, jhi::signature, out.signature);
  out.dateCreated = GetDword(b, jhi::dateCreated.off);
  out.modCounter = GetDword(b, jhi::modCounter.off);
  out.activeMsgs = GetDword(b, jhi::activeMsgs.off);
  out.passwordCrc = GetDword(b, jhi::passwordCrc.off);
  out.baseMsgNum = GetDword(b, jhi::baseMsgNum.off);
  // The 1000 reserved bytes are carried along so that writing the record back keeps what was
  // stored there.
  GetBytes(b, jhi::reserved, out.reserved);
}

// The fields tile all 1024 bytes, so no byte of the image keeps an earlier value.
void EncodeJamHeaderInfo(const JamHeaderInfo& in, MutableBytes b) {
  PutBytes(b, jhi::signature, in.signature);
  PutDword(b, jhi::dateCreated.off, in.dateCreated);
  PutDword(b, jhi::modCounter.off, in.modCounter);
  PutDword(b, jhi::activeMsgs.off, in.activeMsgs);
  PutDword(b, jhi::passwordCrc.off, in.passwordCrc);
  PutDword(b, jhi::baseMsgNum.off, in.baseMsgNum);
  PutBytes(b, jhi::reserved, in.reserved);
}

// hdrOffset comes out raw: it may be kJamNoMessage, which has to be tested before it is used as a
// file offset.
void DecodeJamIndexRecord(Bytes b, JamIndexRecord& out) {
  out.userCrc = GetDword(b, jix::userCrc.off);
  out.hdrOffset = GetDword(b, jix::hdrOffset.off);
}

void EncodeJamIndexRecord(const JamIndexRecord& in, MutableBytes b) {
  PutDword(b, jix::userCrc.off, in.userCrc);
  PutDword(b, jix::hdrOffset.off, in.hdrOffset);
}

// Decodes the fixed 76 bytes only. subfieldLen, txtOffset and txtLen are not checked against the
// file sizes; a caller that relies on them does that, as Withdraw does.
void DecodeJamMessageHeader(Bytes b, JamMessageHeader& out) {
  GetBytes(b, jmh::signature, out.signature);
  out.revision = GetWord(b, jmh::revision.off);
  out.reservedWord = GetWord(b, jmh::reservedWord.off);
  out.subfieldLen = GetDword(b, jmh::subfieldLen.off);
  out.timesRead = GetDword(b, jmh::timesRead.off);
  out.msgIdCrc = GetDword(b, jmh::msgIdCrc.off);
  out.replyCrc = GetDword(b, jmh::replyCrc.off);
  out.replyTo = GetDword(b, jmh::replyTo.off);
  out.reply1st = GetDword(b, jmh::reply1st.off);
  out.replyNext = GetDword(b, jmh::replyNext.off);
  out.dateWritten = GetDword(b, jmh::dateWritten.off);
  out.dateReceived = GetDword(b, jmh::dateReceived.off);
  out.dateProcessed = GetDword(b, jmh::dateProcessed.off);
  out.msgNum = GetDword(b, jmh::msgNum.off);
  out.attribute = GetDword(b, jmh::attribute.off);
  out.attribute2 = GetDword(b, jmh::attribute2.off);
  out.txtOffset = GetDword(b, jmh::txtOffset.off);
  out.txtLen = GetDword(b, jmh::txtLen.off);
  out.passwordCrc = GetDword(b, jmh::passwordCrc.off);
  out.cost = GetDword(b, jmh::cost.off);
}

// Signature and revision are written as they stand in `in`. A caller that builds a new header sets
// them first, since a zeroed JamMessageHeader holds neither.
void EncodeJamMessageHeader(const JamMessageHeader& in, MutableBytes b) {
  PutBytes(b, jmh::signature, in.signature);
  PutWord(b, jmh::revision.off, in.revision);
  PutWord(b, jmh::reservedWord.off, in.reservedWord);
  PutDword(b, jmh::subfieldLen.off, in.subfieldLen);
  PutDword(b, jmh::timesRead.off, in.timesRead);
  PutDword(b, jmh::msgIdCrc.off, in.msgIdCrc);
  PutDword(b, jmh::replyCrc.off, in.replyCrc);
  PutDword(b, jmh::replyTo.off, in.replyTo);
  PutDword(b, jmh::reply1st.off, in.reply1st);
  PutDword(b, jmh::replyNext.off, in.replyNext);
  PutDword(b, jmh::dateWritten.off, in.dateWritten);
  PutDword(b, jmh::dateReceived.off, in.dateReceived);
  PutDword(b, jmh::dateProcessed.off, in.dateProcessed);
  PutDword(b, jmh::msgNum.off, in.msgNum);
  PutDword(b, jmh::attribute.off, in.attribute);
  PutDword(b, jmh::attribute2.off, in.attribute2);
  PutDword(b, jmh::txtOffset.off, in.txtOffset);
  PutDword(b, jmh::txtLen.off, in.txtLen);
  PutDword(b, jmh::passwordCrc.off, in.passwordCrc);
  PutDword(b, jmh::cost.off, in.cost);
}

void DecodeJamLastRead(Bytes b, JamLastRead& out) {
  out.userCrc = GetDword(b, jlr::userCrc.off);
  out.userId = GetDword(b, jlr::userId.off);
  out.lastReadMsg = GetDword(b, jlr::lastReadMsg.off);
  out.highReadMsg = GetDword(b, jlr::highReadMsg.off);
}

void EncodeJamLastRead(const JamLastRead& in, MutableBytes b) {
  PutDword(b, jlr::userCrc.off, in.userCrc);
  PutDword(b, jlr::userId.off, in.userId);
  PutDword(b, jlr::lastReadMsg.off, in.lastReadMsg);
  PutDword(b, jlr::highReadMsg.off, in.highReadMsg);
}

// Folding the case makes names that differ only in the case of A-Z give the same CRC. With n = 0
// the loop never runs and `data` is not read.
std::uint32_t JamCrc(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t crc = kCrcStart;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = p[i];
    // Only ASCII capitals are shifted, without regard to locale: 'A' (65) becomes 97, while a byte
    // such as 0x8E goes in unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + 32);
    crc = CrcUpdate(crc, c);
  }
  return crc;
}

// In a 20-byte block whose first subfield declares 5 bytes, the data starts at 8 and pos moves to
// 13. The next call finds 7 bytes, less than a head, and returns false, so a short tail is
// ignored.
bool JamNextSubfield(Bytes block, std::size_t& pos, JamSubfieldView& out) {
  // pos is compared with the size first because the unsigned subtraction would otherwise wrap to a
  // huge count.
  if (pos > block.size() || block.size() - pos < jsf::kHeadSize) return false;
  out.id = GetWord(block, pos + jsf::id.off);
  out.declared = GetDword(block, pos + jsf::dataLen.off);
  std::size_t start = pos + jsf::kHeadSize;
  std::size_t left = block.size() - start;
  // The view points into the block and copies nothing, so it is valid only as long as the block's
  // buffer is.
  out.data = block.data() + start;
  // Comparing with the bytes left, instead of adding the declared length to start, cannot
  // overflow. If 100 is declared with 12 left, length is 12 and declared stays 100, which is how a
  // caller notices the cut.
  if (out.declared > left) {
    out.length = static_cast<std::uint32_t>(left);
    pos = block.size();
  } else {
    out.length = out.declared;
    pos = start + out.declared;
  }
  return true;
}

}  // namespace morvo
