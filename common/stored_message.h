// The stored-message file (*.MSG): the 190-byte header as mailers and mail
// readers write it, the attribute bits, the date text in both directions,
// the names of stored-message files and the flags of a FLAGS kludge.
// Pure codecs: no file access here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"

namespace morvo {

// Offsets and sizes of the header. Numbers are little-endian 16-bit
// (dateArrived 32-bit).
namespace smh {
inline constexpr std::size_t kSize = 190;
inline constexpr Field fromName{0, 36}, toName{36, 36}, subject{72, 72}, dateText{144, 20},
    timesRead{164, 2}, destNode{166, 2}, origNode{168, 2}, cost{170, 2}, origNet{172, 2},
    destNet{174, 2}, dateWritten{176, 2}, timeWritten{178, 2}, dateArrived{180, 4},
    replyTo{184, 2}, attribute{186, 2}, nextReply{188, 2};
static_assert(Tiles({fromName, toName, subject, dateText, timesRead, destNode, origNode, cost,
                     origNet, destNet, dateWritten, timeWritten, dateArrived, replyTo, attribute,
                     nextReply},
                    kSize));
}  // namespace smh

// The attribute word.
enum StoredAttribute : std::uint16_t {
  kMsgPrivate = 0x0001,
  kMsgCrash = 0x0002,
  kMsgReceived = 0x0004,
  kMsgSent = 0x0008,
  kMsgFileAttached = 0x0010,
  kMsgInTransit = 0x0020,
  kMsgOrphan = 0x0040,
  kMsgKillSent = 0x0080,
  kMsgLocal = 0x0100,
  kMsgHold = 0x0200,
  kMsgFileRequest = 0x0800,
  kMsgReturnReceiptRequest = 0x1000,
  kMsgIsReturnReceipt = 0x2000,
  kMsgAuditRequest = 0x4000,
  kMsgFileUpdateRequest = 0x8000,
};

// The bits that keep a netmail without text from being killed as empty.
inline constexpr std::uint16_t kKeepEmptyMask = 0xF930;

// Every byte of the header; the text fields hold their bytes as on disk
// (they need not hold a NUL).
struct StoredHeader {
  std::uint8_t fromName[36] = {};
  std::uint8_t toName[36] = {};
  std::uint8_t subject[72] = {};
  std::uint8_t dateText[20] = {};
  std::uint16_t timesRead = 0, destNode = 0, origNode = 0, cost = 0, origNet = 0, destNet = 0,
                dateWritten = 0, timeWritten = 0;
  std::uint32_t dateArrived = 0;
  std::uint16_t replyTo = 0, attribute = 0, nextReply = 0;
};

// `image` holds at least smh::kSize bytes.
void DecodeStoredHeader(Bytes image, StoredHeader& out);
void EncodeStoredHeader(const StoredHeader& in, MutableBytes image);

// A date and time as the message record holds it (year in full).
struct StoredDate {
  std::uint16_t year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Writes "%02u %.3s %02u  %02u:%02u:%02u" (day, month name, year modulo 100,
// time) into `out` of 20 bytes, NUL-terminated. A month outside 1-12 is
// written as "Jan".
void FormatStoredDate(const StoredDate& date, char (&out)[20]);

// The DOS packed date (day bits 0-4, month 5-8, year-1980 9-15) and time
// (seconds/2 bits 0-4, minute 5-10, hour 11-15). Years before 1980 give 0.
[[nodiscard]] std::uint16_t PackDosDate(const StoredDate& date);
[[nodiscard]] std::uint16_t PackDosTime(const StoredDate& date);

// Reads a date text of one of the forms
//   "dd-mm-yy hh:mm:ss"       (the year taken as it stands), and
//   "dd Mon yy hh:mm:ss"      (a year below 80 in 20xx, else 19xx),
// each optionally after a weekday name and a blank when none of the first
// three characters is a digit; five values are enough (the seconds may be
// missing). Numbers are read unsigned and saturate at 65535; a month name
// is looked up only at the three-letter boundaries of the month list.
// Every field outside its range is then replaced (year 1980-2099 by 1980,
// month and day by 1, the time fields by 0). Returns false, with
// 1 Jan 1980 00:00:00, when neither form fits; the caller shows the
// message.
bool ParseStoredDate(std::string_view text, StoredDate& out);

// The bits of every SOH "FLAGS " line of `text` (NUL-terminated) that
// ends in a CR: "DIR" 0x01, "IMM" 0x02, "FRQ" 0x04, "LOK" 0x80, each also
// as part of a longer word.
[[nodiscard]] unsigned ReadFlagsKludge(const char* text);

// A stored-message file name: decimal digits (leading zeros allowed) with
// a value from 1 to 4294967295, then ".". True with `number` set; the
// extension is not checked (the caller's search pattern did that).
[[nodiscard]] bool ParseStoredMessageName(std::string_view name, std::uint32_t& number);

}  // namespace morvo
