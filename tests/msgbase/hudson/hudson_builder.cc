// Test bases built with the record codecs.
#include "hudson_builder.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace morvo::testing {

// Adds text blocks that belong to no header, so later messages start further on. The fourth byte
// cycles from 0x80 to 0xBF and makes neighbouring blocks differ, so a shifted or overwritten block
// shows up in a comparison.
void HudsonBuilder::PadBlocks(unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    std::uint8_t block[kHudsonBlockSize] = {};
    block[0] = 3;
    block[1] = 'p';
    block[2] = 'a';
    block[3] = static_cast<std::uint8_t>(0x80 + k % 64);
    text_.insert(text_.end(), block, block + kHudsonBlockSize);
  }
}

void HudsonBuilder::Add(const BuiltMessage& m) {
  HudsonHeader h;
  // A message number of 0 asks for the next one after highMsg, so a change made through Info()
  // affects the messages added later.
  h.msgNum = m.msgNum != 0 ? m.msgNum : static_cast<std::uint16_t>(info_.highMsg + 1);
  h.board = static_cast<std::uint8_t>(m.board);
  h.msgAttr = m.msgAttr;
  h.netAttr = m.netAttr;
  h.origZone = static_cast<std::uint8_t>(m.origin.zone);
  h.origNet = m.origin.net;
  h.origNode = m.origin.node;
  h.destZone = static_cast<std::uint8_t>(m.destination.zone);
  h.destNet = m.destination.net;
  h.destNode = m.destination.node;
  // Taken before the text is appended. Since text_ grows only by whole blocks, the division gives
  // the index of the next free one.
  h.startBlock = static_cast<std::uint16_t>(text_.size() / kHudsonBlockSize);
  // Splits the text into counted blocks with zeros behind the last characters: 256 characters give
  // one block of 255 and one of 1. Empty text adds no block and leaves numBlocks as it was.
  for (std::size_t at = 0; at < m.text.size(); at += kHudsonBlockText) {
    std::uint8_t block[kHudsonBlockSize] = {};
    std::size_t n = std::min(kHudsonBlockText, m.text.size() - at);
    block[0] = static_cast<std::uint8_t>(n);
    std::memcpy(block + 1, m.text.data() + at, n);
    text_.insert(text_.end(), block, block + kHudsonBlockSize);
    ++h.numBlocks;
  }
  SetHudsonText(h.postDate, sizeof h.postDate, m.date);
  SetHudsonText(h.postTime, sizeof h.postTime, m.time);
  SetHudsonText(h.whoTo, sizeof h.whoTo, m.whoTo);
  SetHudsonText(h.whoFrom, sizeof h.whoFrom, m.whoFrom);
  SetHudsonText(h.subject, sizeof h.subject, m.subject);
  headers_.push_back(h);
  if (h.msgNum > info_.highMsg) info_.highMsg = h.msgNum;
  // lowMsg takes the number of the first message added while it is 0, so the lowest number has to
  // be added first.
  if (info_.lowMsg == 0) info_.lowMsg = h.msgNum;
  ++info_.totalMsgs;
  // Boards 1 to 200 map to entries 0 to 199; a message on another board counts only in totalMsgs.
  if (m.board >= 1 && m.board <= 200) ++info_.activeMsgs[m.board - 1];
}

namespace {
void Put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Binary mode keeps the CR and LF bytes as they are, and truncation removes what an older file
  // held.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

// Writes the header, index and to-index entries in one pass, so entry k describes the same message
// in all three files. The extension must include its dot.
void HudsonBuilder::Write(const std::string& dir, const std::string& ext) const {
  std::vector<std::uint8_t> hdr, idx, toIdx, info(kHudsonInfoSize);
  for (const HudsonHeader& h : headers_) {
    std::uint8_t image[kHudsonHeaderSize];
    EncodeHudsonHeader(h, image);
    hdr.insert(hdr.end(), image, image + kHudsonHeaderSize);
    std::uint8_t entry[kHudsonIdxSize];
    EncodeHudsonIdx(h.msgNum, h.board, entry);
    idx.insert(idx.end(), entry, entry + kHudsonIdxSize);
    std::uint8_t to[kHudsonToIdxSize];
    EncodeHudsonToIdx(h, to);
    toIdx.insert(toIdx.end(), to, to + kHudsonToIdxSize);
  }
  EncodeHudsonInfo(info_, info);
  Put(dir + "/MSGHDR" + ext, hdr);
  Put(dir + "/MSGTXT" + ext, text_);
  Put(dir + "/MSGIDX" + ext, idx);
  Put(dir + "/MSGTOIDX" + ext, toIdx);
  Put(dir + "/MSGINFO" + ext, info);
}

// Two snapshots compare equal only if all five files match byte for byte. A missing file gets a
// marker text, so it differs from an empty one.
std::map<std::string, std::string> SnapshotBase(const std::string& dir, const std::string& ext) {
  std::map<std::string, std::string> files;
  for (const char* name : {"MSGHDR", "MSGTXT", "MSGIDX", "MSGTOIDX", "MSGINFO"}) {
    std::ifstream in(dir + "/" + name + ext, std::ios::binary);
    if (!in) {
      files[std::string(name) + ext] = "<missing>";
      continue;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[std::string(name) + ext] = bytes.str();
  }
  return files;
}

std::unique_ptr<MessageRecord> NewMessage(const char* from, const char* to, const char* subject,
                                          const char* text) {
  auto m = std::make_unique<MessageRecord>();
  // With the whole record zeroed, each strncpy below stops one byte short of its field and so
  // leaves a terminating NUL even when the text is cut.
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  std::strncpy(m->fromName, from, sizeof m->fromName - 1);
  std::strncpy(m->toName, to, sizeof m->toName - 1);
  std::strncpy(m->subject, subject, sizeof m->subject - 1);
  std::strncpy(m->text, text, sizeof m->text - 1);
  // The fixed date 2026-03-15 12:34:56 is what the tests expect in the stored headers.
  m->year = 2026;
  m->month = 3;
  m->day = 15;
  m->hour = 12;
  m->minute = 34;
  m->second = 56;
  return m;
}

// The image must hold at least k + 1 headers; callers that are unsure check its size first.
HudsonHeader HeaderAt(const std::string& image, std::size_t k) {
  HudsonHeader h;
  DecodeHudsonHeader(
      Bytes(reinterpret_cast<const std::uint8_t*>(image.data()) + k * kHudsonHeaderSize,
            kHudsonHeaderSize),
      h);
  return h;
}

}  // namespace morvo::testing
