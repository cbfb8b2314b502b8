// Working on the lines of a message text: a NUL-terminated string whose
// lines end with CR; a line beginning with SOH (0x01) is a kludge line.
// Texts from other systems may also hold LF and soft CR (0x8D). Every
// routine that makes a text longer is given the room of its buffer (bytes,
// NUL included) and never writes past it.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvo {

inline constexpr char kSoh = '\x01';
inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr unsigned char kSoftCr = 0x8D;

// The first place where `prefix` begins the text or follows a CR or LF;
// nullptr when there is none. An empty prefix matches the start.
[[nodiscard]] const char* FindLine(const char* text, std::string_view prefix);
[[nodiscard]] char* FindLine(char* text, std::string_view prefix);

// Inserts `line` at `at` (a position inside `text`, its NUL included),
// moving the rest. Returns the position right after the inserted bytes, or
// nullptr, with the text unchanged, when text and line do not fit in
// `room` bytes.
[[nodiscard]] char* InsertTextAt(char* text, std::size_t room, char* at, std::string_view line);

// Inserts `line` at the start of the text. Result as InsertTextAt.
[[nodiscard]] char* InsertText(char* text, std::size_t room, std::string_view line);

// Skips up to `count` lines (each ending in CR; further CRs and LFs after
// it are skipped with it) and inserts `line` there; a text with fewer lines
// gets it at its end. Result as InsertTextAt.
[[nodiscard]] char* InsertAfterLines(char* text, std::size_t room, std::string_view line,
                                     std::size_t count);

// Removes everything from `line` up to and including the first CR (and an
// LF right after it). Without a CR the text is cut at `line`.
void RemoveFirstLine(char* line);

// True when no line of the text holds anything but a kludge: the first
// character and every character after a CR or LF is CR, LF, SOH or the end.
[[nodiscard]] bool IsEmptyText(const char* text);

// Cleans line ends in place ("Remove lf/soft cr"): an LF right after a CR
// or soft CR is removed and every other LF becomes a CR; then a soft CR
// followed by a CR becomes a CR and every other soft CR is removed.
// Returns the new length.
std::size_t NormalizeLineEnds(char* text);

// Skips, ignoring case, any number of leading "RE:" and "(R)" prefixes and
// the blanks after each. Returns the position of the rest.
[[nodiscard]] const char* StripReplyPrefix(const char* subject);

// The last `wanted` character before the first `stop` character (or before
// the end when there is none); nullptr when there is none.
[[nodiscard]] const char* FindLastBefore(const char* text, char stop, char wanted);

}  // namespace morvo
