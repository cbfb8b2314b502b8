// The records of the Hudson message base files: the 187-byte message
// header, the 406-byte MSGINFO record, the MSGIDX and MSGTOIDX entries, the
// 256-byte text blocks, the subject cache kept in the subject's tail and
// the deleted marks. Byte-exact little-endian codecs; every byte of a
// record is kept, so Encode(Decode(image)) == image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/bytes.h"

namespace morvo {

inline constexpr std::size_t kHudsonHeaderSize = 187;
inline constexpr std::size_t kHudsonInfoSize = 406;
inline constexpr std::size_t kHudsonIdxSize = 3;
inline constexpr std::size_t kHudsonToIdxSize = 36;
inline constexpr std::size_t kHudsonBlockSize = 256;
inline constexpr std::size_t kHudsonBlockText = 255;  // characters per block
inline constexpr int kHudsonBoards = 200;
inline constexpr int kHudsonMaxMsgNum = 32767;
inline constexpr std::uint32_t kHudsonMaxBlock = 65535;
inline constexpr std::int64_t kHudsonMaxTextBytes = 16777216;  // 16 MiB
// Offset of the byte that the sharing lock holds in MSGINFO.BBS.
inline constexpr std::uint64_t kHudsonLockOffset = 407;

// Buffer sizes of the append, copy and read paths.
inline constexpr std::size_t kHudsonHeaderRun = 104;
inline constexpr std::size_t kHudsonBlockRun = 200;

// msgAttr bits.
inline constexpr std::uint8_t kHudsonDeleted = 0x01;
inline constexpr std::uint8_t kHudsonUnmovedNet = 0x02;
inline constexpr std::uint8_t kHudsonNetmail = 0x04;
inline constexpr std::uint8_t kHudsonPrivate = 0x08;
inline constexpr std::uint8_t kHudsonReceived = 0x10;
inline constexpr std::uint8_t kHudsonUnmovedEcho = 0x20;
inline constexpr std::uint8_t kHudsonLocal = 0x40;
// netAttr bits.
inline constexpr std::uint8_t kHudsonKillSent = 0x01;
inline constexpr std::uint8_t kHudsonSent = 0x02;
inline constexpr std::uint8_t kHudsonFileAttach = 0x04;
inline constexpr std::uint8_t kHudsonCrash = 0x08;
inline constexpr std::uint8_t kHudsonFileRequest = 0x80;

// The check constant of the subject cache, the same in every program of the system.
inline constexpr std::uint32_t kSubjectCacheConstant = 0x5A3C96E1u;
// A subject of at most this many characters leaves room for the cache.
inline constexpr std::size_t kSubjectCacheMaxLength = 56;

namespace hhdr {  // the 187-byte message header
inline constexpr Field msgNum{0, 2}, prevReply{2, 2}, nextReply{4, 2}, timesRead{6, 2},
    startBlock{8, 2}, numBlocks{10, 2}, destNet{12, 2}, destNode{14, 2}, origNet{16, 2},
    origNode{18, 2}, destZone{20, 1}, origZone{21, 1}, cost{22, 2}, msgAttr{24, 1},
    netAttr{25, 1}, board{26, 1}, postTime{27, 6}, postDate{33, 9}, whoTo{42, 36},
    whoFrom{78, 36}, subject{114, 73};
static_assert(Tiles({msgNum, prevReply, nextReply, timesRead, startBlock, numBlocks, destNet,
                     destNode, origNet, origNode, destZone, origZone, cost, msgAttr, netAttr,
                     board, postTime, postDate, whoTo, whoFrom, subject},
                    kHudsonHeaderSize));
// The subject cache: four 32-bit values at the end of the subject field.
inline constexpr std::size_t kCacheOffset = 171;
inline constexpr std::size_t kCacheInSubject = kCacheOffset - 114;  // 57
static_assert(subject.end() - kCacheOffset == 16);
}  // namespace hhdr

namespace hinfo {  // the 406-byte MSGINFO record
inline constexpr Field lowMsg{0, 2}, highMsg{2, 2}, totalMsgs{4, 2}, activeMsgs{6, 400};
static_assert(Tiles({lowMsg, highMsg, totalMsgs, activeMsgs}, kHudsonInfoSize));
}  // namespace hinfo

// One message header. Length-prefixed texts are kept as their raw bytes
// (length byte first) so that the bytes beyond the length survive.
struct HudsonHeader {
  std::uint16_t msgNum = 0;  // signed on disk: bit 15 set means beyond 32767
  std::uint16_t prevReply = 0, nextReply = 0, timesRead = 0;
  std::uint16_t startBlock = 0, numBlocks = 0;
  std::uint16_t destNet = 0, destNode = 0, origNet = 0, origNode = 0;
  std::uint8_t destZone = 0, origZone = 0;
  std::uint16_t cost = 0;
  std::uint8_t msgAttr = 0, netAttr = 0, board = 0;
  std::uint8_t postTime[6] = {};
  std::uint8_t postDate[9] = {};
  std::uint8_t whoTo[36] = {};
  std::uint8_t whoFrom[36] = {};
  std::uint8_t subject[73] = {};
};

struct HudsonInfo {
  std::uint16_t lowMsg = 0, highMsg = 0, totalMsgs = 0;
  std::uint16_t activeMsgs[kHudsonBoards] = {};
};

// `image` holds at least kHudsonHeaderSize bytes.
void DecodeHudsonHeader(Bytes image, HudsonHeader& h);
void EncodeHudsonHeader(const HudsonHeader& h, MutableBytes image);
// `image` holds at least kHudsonInfoSize bytes.
void DecodeHudsonInfo(Bytes image, HudsonInfo& info);
void EncodeHudsonInfo(const HudsonInfo& info, MutableBytes image);

// MSGIDX entry: number (16 bits), board (8 bits); `image` holds 3 bytes.
void EncodeHudsonIdx(std::uint16_t msgNum, std::uint8_t board, MutableBytes image);
// MSGTOIDX entry: the header's whoTo field as it stands; `image` holds 36 bytes.
void EncodeHudsonToIdx(const HudsonHeader& h, MutableBytes image);

// The deleted marks: the MSGIDX number 0xFFFF and the first 12 bytes of a MSGTOIDX entry.
inline constexpr std::uint16_t kHudsonIdxDeleted = 0xFFFF;
inline constexpr std::uint8_t kHudsonToIdxDeletedMark[12] = {11,  '*', ' ', 'D', 'e', 'l',
                                                             'e', 't', 'e', 'd', ' ', '*'};

// Sets a length-prefixed field of `size` bytes (length byte included) to
// `text`, cut to size-1 characters, the rest zero-filled.
void SetHudsonText(std::uint8_t* field, std::size_t size, std::string_view text);
// Copies a length-prefixed field of `size` bytes into `out` (room `outSize`)
// as a NUL-terminated text. The length byte is clamped to the field and the
// copy to outSize-1 characters. Returns the number of characters copied.
std::size_t GetHudsonText(const std::uint8_t* field, std::size_t size, char* out,
                          std::size_t outSize);

// The subject cache.
struct SubjectCache {
  std::uint32_t subjectCrc = 0, messageTime = 0, storedTime = 0;
};
// Writes the three values and the check value into the subject's tail.
// The caller tests the subject length (at most kSubjectCacheMaxLength).
void SetSubjectCache(HudsonHeader& h, const SubjectCache& cache);
// True when the tail holds a valid cache; then `cache` is filled.
[[nodiscard]] bool GetSubjectCache(const HudsonHeader& h, SubjectCache& cache);
// Fills the cache from the header's own subject and date texts when the
// subject is short enough; `storedTime` is the time of storing.
void FillSubjectCache(HudsonHeader& h, std::uint32_t storedTime);

// Formats postTime and postDate: "hh:mm" and "mm-dd-yy" with the year
// modulo 100. Each number is formatted into a temporary and exactly 5 and
// 8 characters are copied, whatever the values.
void SetHudsonDateTime(HudsonHeader& h, unsigned year, unsigned month, unsigned day,
                       unsigned hour, unsigned minute);
// Reads postTime and postDate with ParseHudsonDateTime (common/hudson_date.h).
// Returns 0, or -1 when they cannot be read. The year is as written.
[[nodiscard]] int ParseHudsonHeaderDate(const HudsonHeader& h, unsigned& year, unsigned& month,
                                        unsigned& day, unsigned& hour, unsigned& minute);

}  // namespace morvo
