// Codecs of the Hudson base records, the subject cache and the header dates.
#include "msgbase/hudson/hudson_records.h"

#include <cstdio>
#include <cstring>

#include "common/crc32.h"
#include "common/hudson_date.h"
#include "common/text_lines.h"

namespace morvo {

// The field list here and the one in EncodeHudsonHeader must stay mirrored: a field left out of
// either is lost when a header is read, changed and written back. The layout assertion in the
// header file does not catch that.
void DecodeHudsonHeader(Bytes b, HudsonHeader& h) {
  h.msgNum = GetWord(b, hhdr::msgNum.off);
  h.prevReply = GetWord(b, hhdr::prevReply.off);
  h.nextReply = GetWord(b, hhdr::nextReply.off);
  h.timesRead = GetWord(b, hhdr::timesRead.off);
  h.startBlock = GetWord(b, hhdr::startBlock.off);
  h.numBlocks = GetWord(b, hhdr::numBlocks.off);
  h.destNet = GetWord(b, hhdr::destNet.off);
  h.destNode = GetWord(b, hhdr::destNode.off);
  h.origNet = GetWord(b, hhdr::origNet.off);
  h.origNode = GetWord(b, hhdr::origNode.off);
  h.destZone = GetByte(b, hhdr::destZone.off);
  h.origZone = GetByte(b, hhdr::origZone.off);
  h.cost = GetWord(b, hhdr::cost.off);
  h.msgAttr = GetByte(b, hhdr::msgAttr.off);
  h.netAttr = GetByte(b, hhdr::netAttr.off);
  h.board = GetByte(b, hhdr::board.off);
  // The five texts are taken as whole fields, length byte and tail included, so GetSubjectCache
  // can work on the decoded header.
  GetBytes(b, hhdr::postTime, h.postTime);
  GetBytes(b, hhdr::postDate, h.postDate);
  GetBytes(b, hhdr::whoTo, h.whoTo);
  GetBytes(b, hhdr::whoFrom, h.whoFrom);
  GetBytes(b, hhdr::subject, h.subject);
}

// The fields tile the record, so all 187 bytes are written and `b` need not be cleared first.
void EncodeHudsonHeader(const HudsonHeader& h, MutableBytes b) {
  PutWord(b, hhdr::msgNum.off, h.msgNum);
  PutWord(b, hhdr::prevReply.off, h.prevReply);
  PutWord(b, hhdr::nextReply.off, h.nextReply);
  PutWord(b, hhdr::timesRead.off, h.timesRead);
  PutWord(b, hhdr::startBlock.off, h.startBlock);
  PutWord(b, hhdr::numBlocks.off, h.numBlocks);
  PutWord(b, hhdr::destNet.off, h.destNet);
  PutWord(b, hhdr::destNode.off, h.destNode);
  PutWord(b, hhdr::origNet.off, h.origNet);
  PutWord(b, hhdr::origNode.off, h.origNode);
  PutByte(b, hhdr::destZone.off, h.destZone);
  PutByte(b, hhdr::origZone.off, h.origZone);
  PutWord(b, hhdr::cost.off, h.cost);
  PutByte(b, hhdr::msgAttr.off, h.msgAttr);
  PutByte(b, hhdr::netAttr.off, h.netAttr);
  PutByte(b, hhdr::board.off, h.board);
  PutBytes(b, hhdr::postTime, h.postTime);
  PutBytes(b, hhdr::postDate, h.postDate);
  PutBytes(b, hhdr::whoTo, h.whoTo);
  PutBytes(b, hhdr::whoFrom, h.whoFrom);
  PutBytes(b, hhdr::subject, h.subject);
}

void DecodeHudsonInfo(Bytes b, HudsonInfo& info) {
  info.lowMsg = GetWord(b, hinfo::lowMsg.off);
  info.highMsg = GetWord(b, hinfo::highMsg.off);
  info.totalMsgs = GetWord(b, hinfo::totalMsgs.off);
  for (int k = 0; k < kHudsonBoards; ++k) {
    // Entry k stands at 6 + 2k; the last, k = 199, is at 404 and ends the 406-byte record.
    info.activeMsgs[k] = GetWord(b, hinfo::activeMsgs.off + 2 * static_cast<std::size_t>(k));
  }
}

void EncodeHudsonInfo(const HudsonInfo& info, MutableBytes b) {
  PutWord(b, hinfo::lowMsg.off, info.lowMsg);
  PutWord(b, hinfo::highMsg.off, info.highMsg);
  PutWord(b, hinfo::totalMsgs.off, info.totalMsgs);
  for (int k = 0; k < kHudsonBoards; ++k) {
    PutWord(b, hinfo::activeMsgs.off + 2 * static_cast<std::size_t>(k), info.activeMsgs[k]);
  }
}

// Attributes are not looked at: for a deleted message the caller passes kHudsonIdxDeleted as the
// number, as FinishHeader does.
void EncodeHudsonIdx(std::uint16_t msgNum, std::uint8_t board, MutableBytes image) {
  PutWord(image, 0, msgNum);
  PutByte(image, 2, board);
}

void EncodeHudsonToIdx(const HudsonHeader& h, MutableBytes image) {
  std::memcpy(image.data(), h.whoTo, kHudsonToIdxSize);
}

void SetHudsonText(std::uint8_t* field, std::size_t size, std::string_view text) {
  // `size` must be at least 1, or size - 1 wraps around. An 80-character text in the 73-byte
  // subject is cut to 72.
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  field[0] = static_cast<std::uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
  // On the subject field this also wipes the cache in its tail, so the cache has to be set after
  // the text.
  std::memset(field + 1 + n, 0, size - 1 - n);
}

std::size_t GetHudsonText(const std::uint8_t* field, std::size_t size, char* out,
                          std::size_t outSize) {
  // The length byte comes from disk and may exceed the field: 200 in a 36-byte field becomes 35,
  // and 19 when `out` has room for 20. `outSize` must be at least 1.
  std::size_t n = field[0];
  if (n > size - 1) n = size - 1;
  if (n > outSize - 1) n = outSize - 1;
  std::memcpy(out, field + 1, n);
  out[n] = 0;
  return n;
}

void SetSubjectCache(HudsonHeader& h, const SubjectCache& cache) {
  // A subject of 56 characters fills bytes 1 to 56, so the cache takes 57 to 72. The length byte
  // stays as it is, which keeps the cache out of the visible text.
  MutableBytes tail(h.subject + hhdr::kCacheInSubject, 16);
  PutDword(tail, 0, cache.subjectCrc);
  PutDword(tail, 4, cache.messageTime);
  PutDword(tail, 8, cache.storedTime);
  // XOR of all four stored values gives the constant back. A zero-filled tail gives 0 and so does
  // not pass for a cache.
  PutDword(tail, 12,
           cache.subjectCrc ^ cache.messageTime ^ cache.storedTime ^ kSubjectCacheConstant);
}

bool GetSubjectCache(const HudsonHeader& h, SubjectCache& cache) {
  Bytes tail(h.subject + hhdr::kCacheInSubject, 16);
  std::uint32_t a = GetDword(tail, 0), t = GetDword(tail, 4), s = GetDword(tail, 8);
  // The subject length is not tested here; ScanHeaders tests it first, since a longer subject has
  // text in these bytes. On failure `cache` is left untouched.
  if ((a ^ t ^ s ^ GetDword(tail, 12)) != kSubjectCacheConstant) return false;
  cache.subjectCrc = a;
  cache.messageTime = t;
  cache.storedTime = s;
  return true;
}

void FillSubjectCache(HudsonHeader& h, std::uint32_t storedTime) {
  std::size_t len = h.subject[0];
  // This also bounds the copy into `subject` below, and keeps the text of a longer subject from
  // being overwritten.
  if (len > kSubjectCacheMaxLength) return;
  char subject[kSubjectCacheMaxLength + 1];
  std::memcpy(subject, h.subject + 1, len);
  subject[len] = 0;
  SubjectCache cache;
  // The same calculation ScanHeaders makes for a header without a cache, so cached and uncached
  // subjects give equal keys.
  cache.subjectCrc = SubjectCrc(StripReplyPrefix(subject));
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (ParseHudsonHeaderDate(h, year, month, day, hour, minute) == 0) {
    cache.messageTime = static_cast<std::uint32_t>(MakeTime(year, month, day, hour, minute, 0));
  } else {
    // ScanHeaders takes this time from the cache without parsing the date again, so it logs no bad
    // date for such a message.
    cache.messageTime = static_cast<std::uint32_t>(MakeTime(0, 0, 0, 0, 0, 0));  // 1 January 1980
  }
  cache.storedTime = storedTime;
  SetSubjectCache(h, cache);
}

void SetHudsonDateTime(HudsonHeader& h, unsigned year, unsigned month, unsigned day,
                       unsigned hour, unsigned minute) {
  // Formatted into temporaries first: out-of-range values make longer
  // texts, of which exactly 5 and 8 characters are taken.
  char timeText[32], dateText[48];
  std::snprintf(timeText, sizeof timeText, "%02u:%02u", hour, minute);
  // 7 March 2024 gives "03-07-24". Two digits are the minimum width, so at least 8 characters are
  // there to copy.
  std::snprintf(dateText, sizeof dateText, "%02u-%02u-%02u", month, day, year % 100);
  h.postTime[0] = 5;
  std::memcpy(h.postTime + 1, timeText, 5);
  h.postDate[0] = 8;
  std::memcpy(h.postDate + 1, dateText, 8);
}

int ParseHudsonHeaderDate(const HudsonHeader& h, unsigned& year, unsigned& month, unsigned& day,
                          unsigned& hour, unsigned& minute) {
  HudsonDateTime dt;
  // The output arguments are set only on success; after -1 they keep the caller's values.
  if (ParseHudsonDateTime(h.postTime, h.postDate, dt) != 0) return -1;
  year = dt.year;
  month = dt.month;
  day = dt.day;
  hour = dt.hour;
  minute = dt.minute;
  return 0;
}

}  // namespace morvo
