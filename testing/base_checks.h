// Consistency checks of message bases for the tests: each returns "" for a
// consistent base, else what is wrong with it, in words. Shared by every
// test that kills, cuts or damages a program writing a base.
#pragma once

#include <string>
#include <vector>

namespace morvo::testing {

// The Hudson base in directory `msgbaseDir` (file names case-blind): whole
// headers and blocks, each MSGIDX and MSGTOIDX entry that of its header
// (number and board, addressee, the deleted and received marks), MSGINFO's
// total and per-board counts (of the headers not marked deleted) and
// highMsg (the highest number of a header) agreeing with MSGHDR, the
// numbers of the messages not deleted ascending, texts inside MSGTXT, reply
// links naming messages of the base. An empty directory (no MSGHDR, no
// MSGINFO) is consistent.
[[nodiscard]] std::string HudsonBaseProblems(const std::string& msgbaseDir);

// What JamBaseProblems checks beyond the structure. A base another tosser
// wrote may need less: crashmail's counts and CRCs are its own.
enum JamCheck : unsigned {
  kJamCheckActive = 1,  // activeMsgs equals the messages not deleted
  kJamCheckLinks = 2,   // reply links in range and agreeing with the CRCs
  kJamCheckCrcs = 4,    // index and header CRCs those of the subfields
  kJamCheckAll = 7,
};

// The JAM base at `basePath` (without extension): every index entry with a
// header of its number, texts readable, and by `checks`: activeMsgs equal
// to the messages not deleted; every reply link of a message naming a
// number with a header, replyTo one whose MSGID CRC is this one's REPLY
// CRC, reply1st one whose REPLY CRC is this one's MSGID CRC, replyNext a
// later one with the same REPLY CRC; the index record's CRC that of the
// lower-cased addressee, the MSGID and REPLY CRCs those of their subfields
// (0xFFFFFFFF without one). The texts of the messages not deleted are
// appended to `activeTexts` (may be null). A base without a .jhr file (or
// with the empty one a create killed at once leaves) is consistent and
// empty.
[[nodiscard]] std::string JamBaseProblems(const std::string& basePath,
                                          std::vector<std::string>* activeTexts = nullptr,
                                          unsigned checks = kJamCheckAll);

}  // namespace morvo::testing
