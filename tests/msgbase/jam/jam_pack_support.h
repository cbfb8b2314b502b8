// Helpers of the JAM pack tests: bases written with our writer from a list
// of messages, the edits other programs and earlier runs leave (emptied
// index records, a base number, last-read records), the area record a pack
// reads, and a one-line description of a base in file order.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/area_record.h"
#include "common/bytes.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_records.h"
#include "msgbase/jam/jam_write.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_system.h"
#include "tests/msgbase/jam/jam_test_support.h"

namespace morvo::jampack {

// The run's clock in the pack tests: Mon 21 Dec 2026 12:00:00 (TZ=UTC).
inline constexpr std::int64_t kNow = 1797854400;

struct Msg {
  int id = 0;                    // the text is "Body <id>\r"
  std::string subject = "Hello";
  std::string msgid = {}, reply = {};  // MSGID and REPLY values; empty = none
  int daysAgo = 1;               // written this many days before kNow
  bool read = false;             // received by its addressee
  std::string to = "All";
  std::string extra = {};        // more text after the body line
};

inline std::string ReadAll(const std::string& path) {
  std::string data;
  if (plat::ReadWholeFile(path, data) != plat::kDosOk) data.clear();
  return data;
}

inline void WriteAll(const std::string& path, const std::string& data) {
  ASSERT_EQ(plat::WriteWholeFileAtomic(
                path, Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())),
            plat::kDosOk);
}

// Appends `msgs` to the base at `base` (created when missing).
inline void WriteBase(const std::string& base, const std::vector<Msg>& msgs) {
  JamContext jam;
  ASSERT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
  if (!JamOpen(jam)) {
    ASSERT_TRUE(JamCreate(jam));
  }
  jam.holdLock = true;
  jam.bufferAppends = true;
  for (const Msg& m : msgs) {
    std::string text;
    if (!m.msgid.empty()) text += "\x01MSGID: " + m.msgid + "\r";
    if (!m.reply.empty()) text += "\x01REPLY: " + m.reply + "\r";
    text += "Body " + std::to_string(m.id) + "\r" + m.extra;
    auto rec = jamtest::NewMessage("Writer", m.to, m.subject, text);
    const std::tm t = plat::LocalTime(kNow - std::int64_t{m.daysAgo} * 86400);
    rec->year = static_cast<std::uint16_t>(t.tm_year + 1900);
    rec->month = static_cast<std::uint8_t>(t.tm_mon + 1);
    rec->day = static_cast<std::uint8_t>(t.tm_mday);
    if (m.read) rec->attribute = 0x0004;
    ASSERT_TRUE(WriteJamMessage(jam, *rec, true));
  }
  ASSERT_TRUE(JamEndHold(jam));
  JamDeinit(jam);
}

// Messages 1 to n, ids 1 to n, written `n` to 1 days before kNow.
inline std::vector<Msg> Numbered(int n) {
  std::vector<Msg> out;
  for (int i = 1; i <= n; ++i) out.push_back({.id = i, .daysAgo = n - i + 1});
  return out;
}

// Puts `value` at `off` of the file.
inline void Patch(const std::string& path, std::size_t off, std::uint32_t value) {
  std::string data = ReadAll(path);
  ASSERT_LE(off + 4, data.size());
  PutDword(MutableBytes(reinterpret_cast<std::uint8_t*>(data.data()), data.size()), off, value);
  WriteAll(path, data);
}

// Empties the index record at position `pos` (from 1), as a program that
// removed the message did.
inline void EmptyIndex(const std::string& base, std::uint32_t pos) {
  Patch(base + ".jdx", (pos - 1) * 8, kJamNoMessage);
  Patch(base + ".jdx", (pos - 1) * 8 + 4, kJamNoMessage);
}

inline void SetBaseNumber(const std::string& base, std::uint32_t baseMsgNum) {
  Patch(base + ".jhr", jhi::baseMsgNum.off, baseMsgNum);
}

inline std::uint32_t Dword(const std::string& path, std::size_t off) {
  const std::string data = ReadAll(path);
  if (off + 4 > data.size()) return 0;
  return GetDword(Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), off);
}

// Sets the deleted bit of the message at index position `pos` and lowers
// the active count, as a withdrawal does.
inline void MarkDeleted(const std::string& base, std::uint32_t pos) {
  const std::uint32_t at = Dword(base + ".jdx", (pos - 1) * 8 + 4);
  Patch(base + ".jhr", at + jmh::attribute.off, Dword(base + ".jhr", at + jmh::attribute.off) | kJamDeleted);
  Patch(base + ".jhr", jhi::activeMsgs.off, Dword(base + ".jhr", jhi::activeMsgs.off) - 1);
}

// Gives the last message of the base `extra` more bytes of subfields (one
// FTS kludge subfield at the end of .jhr), beyond what our writer makes.
inline void GrowLastSubfields(const std::string& base, std::uint32_t extra) {
  std::string hdr = ReadAll(base + ".jhr");
  const std::string idx = ReadAll(base + ".jdx");
  const std::uint32_t at = Dword(base + ".jdx", idx.size() - 4);
  const std::uint32_t len = Dword(base + ".jhr", at + jmh::subfieldLen.off);
  ASSERT_EQ(std::size_t{at} + jmh::kSize + len, hdr.size());
  std::string sf(8, '\0');
  sf[0] = static_cast<char>(kJamSfFtsKludge & 0xFF);
  sf[1] = static_cast<char>(kJamSfFtsKludge >> 8);
  const std::uint32_t data = extra - 8;
  for (int i = 0; i < 4; ++i) sf[4 + i] = static_cast<char>((data >> (8 * i)) & 0xFF);
  sf += std::string(data, 'k');
  hdr += sf;
  WriteAll(base + ".jhr", hdr);
  Patch(base + ".jhr", at + jmh::subfieldLen.off, len + extra);
}

// The header of message `n` of the base, read through our access layer.
inline JamMessageHeader HeaderOf(const std::string& base, std::uint32_t n) {
  JamContext jam;
  JamMessageHeader h{};
  EXPECT_TRUE(JamInit(jam, base.c_str(), kJamWorkBufferSize));
  EXPECT_TRUE(JamOpen(jam));
  EXPECT_TRUE(JamReadHeader(jam, n, false)) << "message " << n;
  h = jam.header;
  JamDeinit(jam);
  return h;
}

using LastRead = std::array<std::uint32_t, 4>;  // user CRC, user id, last read, highest read

inline void WriteLastRead(const std::string& base, const std::vector<LastRead>& records) {
  std::string data(records.size() * 16, '\0');
  MutableBytes b(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  for (std::size_t r = 0; r < records.size(); ++r)
    for (std::size_t f = 0; f < 4; ++f) PutDword(b, r * 16 + f * 4, records[r][f]);
  WriteAll(base + ".jlr", data);
}

inline std::vector<LastRead> ReadLastRead(const std::string& base) {
  const std::string data = ReadAll(base + ".jlr");
  const Bytes b(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  std::vector<LastRead> out;
  for (std::size_t r = 0; r + 16 <= data.size(); r += 16)
    out.push_back({GetDword(b, r), GetDword(b, r + 4), GetDword(b, r + 8), GetDword(b, r + 12)});
  return out;
}

inline AreaRecord Area(const std::string& base, std::uint16_t msgs = 0, std::uint16_t days = 0,
                       std::uint16_t daysRcvd = 0, std::uint16_t options = kAreaActive) {
  AreaRecord a;
  SetFixedText(a.areaName, sizeof a.areaName, "PACK.TEST");
  SetFixedText(a.jamPath, sizeof a.jamPath, base);
  a.msgs = msgs;
  a.days = days;
  a.daysRcvd = daysRcvd;
  a.options = options;
  return a;
}

// The base in .jhr order: "base=<n> active=<n> idx=<records>", then per
// header " | <msgNum>:<id>" with "d" for the deleted bit, "x" when the
// number's index record is empty and "!" when it names another header,
// "/<subject>" when the subject is not "Hello", and " r<replyTo>,<reply1st>,
// <replyNext>" when any link is set.
inline std::string Describe(const std::string& base) {
  const std::string hdr = ReadAll(base + ".jhr"), idx = ReadAll(base + ".jdx"),
                    txt = ReadAll(base + ".jdt");
  auto view = [](const std::string& s) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  if (hdr.size() < jhi::kSize) return "no header info";
  JamHeaderInfo info;
  DecodeJamHeaderInfo(view(hdr), info);
  std::string out = "base=" + std::to_string(info.baseMsgNum) +
                    " active=" + std::to_string(info.activeMsgs) +
                    " idx=" + std::to_string(idx.size() / 8);
  for (std::size_t off = jhi::kSize; off + jmh::kSize <= hdr.size();) {
    JamMessageHeader h;
    DecodeJamMessageHeader(view(hdr).subspan(off), h);
    std::string id = "?";
    if (std::uint64_t{h.txtOffset} + h.txtLen <= txt.size()) {
      const std::string t = txt.substr(h.txtOffset, h.txtLen);
      if (t.rfind("Body ", 0) == 0) id = std::to_string(std::atoi(t.c_str() + 5));
    }
    out += " | " + std::to_string(h.msgNum) + ":" + id;
    if (h.attribute & kJamDeleted) out += "d";
    const std::uint64_t pos = std::uint64_t{h.msgNum} - info.baseMsgNum;
    if (h.msgNum >= info.baseMsgNum && (pos + 1) * 8 <= idx.size()) {
      const std::uint32_t at = GetDword(view(idx), pos * 8 + 4);
      if (at == kJamNoMessage) out += "x";
      else if (at != off) out += "!";
    } else {
      out += "!";
    }
    const std::size_t sfEnd = std::min(hdr.size(), off + jmh::kSize + h.subfieldLen);
    const Bytes block = view(hdr).subspan(off + jmh::kSize, sfEnd - off - jmh::kSize);
    std::size_t p = 0;
    JamSubfieldView sf{};
    while (JamNextSubfield(block, p, sf)) {
      if (sf.id != kJamSfSubject) continue;
      const std::string subject(reinterpret_cast<const char*>(sf.data), sf.length);
      if (subject != "Hello") out += "/" + subject;
      break;
    }
    if (h.replyTo || h.reply1st || h.replyNext)
      out += " r" + std::to_string(h.replyTo) + "," + std::to_string(h.reply1st) + "," +
             std::to_string(h.replyNext);
    off += jmh::kSize + h.subfieldLen;
  }
  return out;
}

// The expected description of messages `first` to `last` of a base made by
// Numbered, numbered from `number` on, each with `flags`.
inline std::string Span(int first, int last, int number, const char* flags = "") {
  std::string out;
  for (int i = first; i <= last; ++i)
    out += " | " + std::to_string(number++) + ":" + std::to_string(i) + flags;
  return out;
}

}  // namespace morvo::jampack
