// The records of a JAM message base (.jhr, .jdx, .jlr and the subfields
// behind each header) with their byte codecs, the attribute bits and
// subfield ids this system uses, and the JAM CRC of names and MSGIDs.
// All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace morvo {

// "JAM" and a zero byte, at the start of the header-info record and of
// every message header.
inline constexpr std::uint8_t kJamSignature[4] = {'J', 'A', 'M', 0};
inline constexpr std::uint32_t kJamNoCrc = 0xFFFFFFFFu;
inline constexpr std::uint32_t kJamNoMessage = 0xFFFFFFFFu;  // hdrOffset of an empty number

// The 1024-byte record at offset 0 of .jhr.
struct JamHeaderInfo {
  std::uint8_t signature[4];
  std::uint32_t dateCreated;
  std::uint32_t modCounter;
  std::uint32_t activeMsgs;
  std::uint32_t passwordCrc;
  std::uint32_t baseMsgNum;
  std::uint8_t reserved[1000];
};

namespace jhi {
inline constexpr std::size_t kSize = 1024;
inline constexpr Field signature{0, 4}, dateCreated{4, 4}, modCounter{8, 4}, activeMsgs{12, 4},
    passwordCrc{16, 4}, baseMsgNum{20, 4}, reserved{24, 1000};
static_assert(Tiles({signature, dateCreated, modCounter, activeMsgs, passwordCrc, baseMsgNum,
                     reserved},
                    kSize));
}  // namespace jhi

// One 8-byte record of .jdx per message number.
struct JamIndexRecord {
  std::uint32_t userCrc;
  std::uint32_t hdrOffset;
};

namespace jix {
inline constexpr std::size_t kSize = 8;
inline constexpr Field userCrc{0, 4}, hdrOffset{4, 4};
static_assert(Tiles({userCrc, hdrOffset}, kSize));
}  // namespace jix

// The 76-byte header of one message in .jhr; its subfields follow it.
struct JamMessageHeader {
  std::uint8_t signature[4];
  std::uint16_t revision;
  std::uint16_t reservedWord;
  std::uint32_t subfieldLen;
  std::uint32_t timesRead;
  std::uint32_t msgIdCrc;
  std::uint32_t replyCrc;
  std::uint32_t replyTo;
  std::uint32_t reply1st;
  std::uint32_t replyNext;
  std::uint32_t dateWritten;
  std::uint32_t dateReceived;
  std::uint32_t dateProcessed;
  std::uint32_t msgNum;
  std::uint32_t attribute;
  std::uint32_t attribute2;
  std::uint32_t txtOffset;
  std::uint32_t txtLen;
  std::uint32_t passwordCrc;
  std::uint32_t cost;
};

namespace jmh {
inline constexpr std::size_t kSize = 76;
inline constexpr Field signature{0, 4}, revision{4, 2}, reservedWord{6, 2}, subfieldLen{8, 4},
    timesRead{12, 4}, msgIdCrc{16, 4}, replyCrc{20, 4}, replyTo{24, 4}, reply1st{28, 4},
    replyNext{32, 4}, dateWritten{36, 4}, dateReceived{40, 4}, dateProcessed{44, 4},
    msgNum{48, 4}, attribute{52, 4}, attribute2{56, 4}, txtOffset{60, 4}, txtLen{64, 4},
    passwordCrc{68, 4}, cost{72, 4};
static_assert(Tiles({signature, revision, reservedWord, subfieldLen, timesRead, msgIdCrc,
                     replyCrc, replyTo, reply1st, replyNext, dateWritten, dateReceived,
                     dateProcessed, msgNum, attribute, attribute2, txtOffset, txtLen,
                     passwordCrc, cost},
                    kSize));
}  // namespace jmh

// The 8-byte head of a subfield: id, a reserved word, the data length.
namespace jsf {
inline constexpr std::size_t kHeadSize = 8;
inline constexpr Field id{0, 2}, reserved{2, 2}, dataLen{4, 4};
static_assert(Tiles({id, reserved, dataLen}, kHeadSize));
}  // namespace jsf

// A 16-byte last-read record of .jlr.
struct JamLastRead {
  std::uint32_t userCrc;
  std::uint32_t userId;
  std::uint32_t lastReadMsg;
  std::uint32_t highReadMsg;
};

namespace jlr {
inline constexpr std::size_t kSize = 16;
inline constexpr Field userCrc{0, 4}, userId{4, 4}, lastReadMsg{8, 4}, highReadMsg{12, 4};
static_assert(Tiles({userCrc, userId, lastReadMsg, highReadMsg}, kSize));
}  // namespace jlr

// JAM attribute bits used by this system.
enum JamAttribute : std::uint32_t {
  kJamLocal = 0x00000001u,
  kJamPrivate = 0x00000004u,
  kJamRead = 0x00000008u,
  kJamSent = 0x00000010u,
  kJamKillSent = 0x00000020u,
  kJamCrash = 0x00000100u,
  kJamFileAttach = 0x00002000u,
  kJamReceiptReq = 0x00010000u,
  kJamTypeEcho = 0x01000000u,
  kJamTypeNet = 0x02000000u,
  kJamDeleted = 0x80000000u,
};

// Subfield ids of the JAM format that this system writes.
enum JamSubfieldId : std::uint16_t {
  kJamSfOrigAddress = 0,
  kJamSfDestAddress = 1,
  kJamSfSenderName = 2,
  kJamSfReceiverName = 3,
  kJamSfMsgId = 4,
  kJamSfReplyId = 5,
  kJamSfSubject = 6,
  kJamSfPid = 7,
  kJamSfEnclosedFile = 9,
  kJamSfFtsKludge = 2000,
  kJamSfSeenBy2d = 2001,
  kJamSfPath2d = 2002,
  kJamSfFlags = 2003,
  kJamSfTzUtc = 2004,
};

// Codecs. Each Decode needs an image of at least the record's size; each
// Encode writes exactly the record's size. Encode(Decode(image)) == image.
void DecodeJamHeaderInfo(Bytes image, JamHeaderInfo& out);
void EncodeJamHeaderInfo(const JamHeaderInfo& in, MutableBytes image);
void DecodeJamIndexRecord(Bytes image, JamIndexRecord& out);
void EncodeJamIndexRecord(const JamIndexRecord& in, MutableBytes image);
void DecodeJamMessageHeader(Bytes image, JamMessageHeader& out);
void EncodeJamMessageHeader(const JamMessageHeader& in, MutableBytes image);
void DecodeJamLastRead(Bytes image, JamLastRead& out);
void EncodeJamLastRead(const JamLastRead& in, MutableBytes image);

// The JAM CRC-32 of `n` bytes: the letters A-Z fed in as a-z, every other
// byte (0x80 and up included) as it is; reflected polynomial 0xEDB88320,
// start 0xFFFFFFFF, no final inversion (the empty value gives 0xFFFFFFFF).
[[nodiscard]] std::uint32_t JamCrc(const void* data, std::size_t n);

// One subfield found in a block of subfield bytes.
struct JamSubfieldView {
  std::uint16_t id;
  const std::uint8_t* data;
  std::uint32_t length;     // bytes of `data` inside the block
  std::uint32_t declared;   // the data length the subfield head gives
};

// Steps through the subfields held in `block` (the bytes actually read).
// `pos` is the offset of the next subfield head (0 for the first) and is
// advanced past the subfield. Returns false when no whole head is left. A
// subfield whose declared length passes the end of the block is returned
// cut to the bytes present (`length` < `declared`) and ends the walk.
[[nodiscard]] bool JamNextSubfield(Bytes block, std::size_t& pos, JamSubfieldView& out);

}  // namespace morvo
