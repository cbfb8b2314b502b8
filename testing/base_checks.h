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
// total, per-board counts and highMsg agreeing with MSGHDR, message numbers
// ascending, texts inside MSGTXT, reply links naming messages of the base. An empty directory (no MSGHDR, no MSGINFO) is consistent.
[[nodiscard]] std::string HudsonBaseProblems(const std::string& msgbaseDir);

// The JAM base at `basePath` (without extension): every index entry with a
// header of its number, texts readable, activeMsgs equal to the messages
// not deleted. The texts of those messages are appended to `activeTexts`
// (may be null). A base without a .jhr file is consistent and empty.
[[nodiscard]] std::string JamBaseProblems(const std::string& basePath,
                                          std::vector<std::string>* activeTexts = nullptr);

}  // namespace morvo::testing
