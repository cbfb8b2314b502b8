// Builds small Hudson bases on disk for the tests, with the record codecs,
// and takes byte snapshots of the base files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/message_record.h"
#include "msgbase/hudson/hudson_records.h"

namespace morvo::testing {

struct BuiltMessage {
  std::uint16_t msgNum = 0;  // 0: the next number
  unsigned board = 1;
  std::uint8_t msgAttr = 0, netAttr = 0;
  std::string text;
  std::string whoTo = "All", whoFrom = "Sysop", subject = "Test";
  std::string date = "03-15-26", time = "12:34";
  NodeAddress origin{}, destination{};  // zones cut to 8 bits
};

class HudsonBuilder {
 public:
  // Text blocks of filler before the first message (a base that already holds text).
  void PadBlocks(unsigned n);
  // Adds a message: header, blocks of 255 characters, index entries; counts it.
  void Add(const BuiltMessage& m);
  // The info written; counted by Add unless changed here.
  HudsonInfo& Info() { return info_; }
  std::vector<HudsonHeader>& Headers() { return headers_; }
  // Writes MSGHDR, MSGTXT, MSGIDX, MSGTOIDX and MSGINFO with `ext` (".BBS", ".MRV") to `dir`.
  void Write(const std::string& dir, const std::string& ext) const;

 private:
  HudsonInfo info_;
  std::vector<HudsonHeader> headers_;
  std::vector<std::uint8_t> text_;
};

// Contents of the five files with `ext` in `dir` ("" for a missing file), by name.
std::map<std::string, std::string> SnapshotBase(const std::string& dir, const std::string& ext);

// A zeroed message record on the heap.
std::unique_ptr<MessageRecord> NewMessage(const char* from, const char* to, const char* subject,
                                          const char* text);

// Reads header `k` of a header file image.
HudsonHeader HeaderAt(const std::string& image, std::size_t k);

}  // namespace morvo::testing
