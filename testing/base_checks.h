// Consistency checks of message bases for the tests: each returns "" for a
// consistent base, else what is wrong with it, in words. Shared by every
// test that kills, cuts or damages a program writing a base.
#pragma once

#include <string>
#include <vector>

namespace morvo::testing {

// The Hudson base in directory `msgbaseDir` (file names case-blind): whole
// headers and blocks, index files of the header count, MSGINFO's counts
// (of the headers not marked deleted) and highMsg (the highest number of
// a header) agreeing with MSGHDR, the numbers of the messages not deleted
// ascending, texts inside MSGTXT. An empty directory (no MSGHDR, no
// MSGINFO) is consistent.
[[nodiscard]] std::string HudsonBaseProblems(const std::string& msgbaseDir);

// The JAM base at `basePath` (without extension): every index entry with a
// header of its number, texts readable, activeMsgs equal to the messages
// not deleted. The texts of those messages are appended to `activeTexts`
// (may be null). A base without a .jhr file is consistent and empty.
[[nodiscard]] std::string JamBaseProblems(const std::string& basePath,
                                          std::vector<std::string>* activeTexts = nullptr);

}  // namespace morvo::testing
