// Message text line helpers.
#include "common/text_lines.h"

#include <cstring>

namespace morvo {
namespace {

// Searches and edits NUL-terminated message text in the caller's own buffer. The inserting
// routines choose a position and end in InsertTextAt, which checks the room and moves the tail.
// Searches return pointers into that same text, so a later insertion or removal ahead of such a
// pointer shifts the bytes under it.
bool StartsWith(const char* p, std::string_view prefix) {
  for (char c : prefix) {
    if (*p != c) return false;  // also stops at the NUL
    ++p;
  }
  return true;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

const char* FindLine(const char* text, std::string_view prefix) {
  if (StartsWith(text, prefix)) return text;
  char wanted[32];
  // The strstr path needs a terminated copy, so it takes prefixes of 1 to 31 bytes without a NUL;
  // others are tested line by line.
  if (prefix.empty() || prefix.size() >= sizeof wanted ||
      std::memchr(prefix.data(), '\0', prefix.size()) != nullptr) {
    for (const char* p = text; (p = std::strpbrk(p, "\r\n")) != nullptr; ++p)
      if (StartsWith(p + 1, prefix)) return p + 1;
    return nullptr;
  }
  // The prefix is searched for as a whole (one fast scan over the text
  // rather than a test at every line) and taken where a line begins.
  if (*text == '\0') return nullptr;
  std::memcpy(wanted, prefix.data(), prefix.size());
  wanted[prefix.size()] = '\0';
  // Starting at p + 1 skips the position already tested above and keeps p[-1] inside the text.
  for (const char* p = text; (p = std::strstr(p + 1, wanted)) != nullptr;)
    if (p[-1] == kCr || p[-1] == kLf) return p;
  return nullptr;
}

char* FindLine(char* text, std::string_view prefix) {
  return const_cast<char*>(FindLine(static_cast<const char*>(text), prefix));
}

char* InsertTextAt(char* text, std::size_t room, char* at, std::string_view line) {
  std::size_t length = std::strlen(text);
  // The extra 1 is the NUL: 5 bytes of text and a 4-byte line need a room of exactly 10.
  if (length + line.size() + 1 > room) return nullptr;
  std::memmove(at + line.size(), at, static_cast<std::size_t>(text + length + 1 - at));
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  return at + line.size();
}

char* InsertText(char* text, std::size_t room, std::string_view line) {
  return InsertTextAt(text, room, text, line);
}

char* InsertAfterLines(char* text, std::size_t room, std::string_view line, std::size_t count) {
  char* p = text;
  for (std::size_t i = 0; i < count; ++i) {
    char* cr = std::strchr(p, kCr);
    if (cr == nullptr) {
      p += std::strlen(p);
      break;
    }
    p = cr + 1;
    while (*p == kCr || *p == kLf) ++p;
  }
  return InsertTextAt(text, room, p, line);
}

void RemoveFirstLine(char* line) {
  char* cr = std::strchr(line, kCr);
  if (cr == nullptr) {
    *line = '\0';
    return;
  }
  char* rest = cr + 1;
  if (*rest == kLf) ++rest;
  std::memmove(line, rest, std::strlen(rest) + 1);
}

bool IsEmptyText(const char* text) {
  auto blank = [](char c) { return c == kCr || c == kLf || c == kSoh || c == '\0'; };
  if (!blank(*text)) return false;
  for (const char* p = text; *p != '\0'; ++p)
    if ((*p == kCr || *p == kLf) && !blank(p[1])) return false;
  return true;
}

std::size_t NormalizeLineEnds(char* text) {
  // Both steps in one pass each; the first decides on the original bytes.
  char* out = text;
  char previous = '\0';
  for (char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (c == kLf) {
      // The test uses the byte read, not the one written, so CR LF LF becomes CR CR.
      if (previous != kCr && static_cast<unsigned char>(previous) != kSoftCr) *out++ = kCr;
    } else {
      *out++ = c;
    }
    previous = c;
  }
  *out = '\0';
  char* end = out;
  out = text;
  for (char* p = text; p < end; ++p) {
    if (static_cast<unsigned char>(*p) == kSoftCr) {
      // At the last byte p[1] is the NUL just written. Soft CR then CR yields two CRs, since the
      // CR itself is copied next.
      if (p[1] == kCr) *out++ = kCr;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return static_cast<std::size_t>(out - text);
}

const char* StripReplyPrefix(const char* subject) {
  const char* p = subject;
  for (;;) {
    // Each test runs only if the one before matched, so a short subject is not read past its NUL.
    // "Re: (R) Hi" gives "Hi".
    if (Upper(p[0]) == 'R' && Upper(p[1]) == 'E' && p[2] == ':') {
      p += 3;
    } else if (p[0] == '(' && Upper(p[1]) == 'R' && p[2] == ')') {
      p += 3;
    } else {
      return p;
    }
    while (*p == ' ') ++p;
  }
}

const char* FindLastBefore(const char* text, char stop, char wanted) {
  const char* found = nullptr;
  // The stop test comes first, so equal stop and wanted characters give nullptr.
  for (const char* p = text; *p != '\0' && *p != stop; ++p)
    if (*p == wanted) found = p;
  return found;
}

}  // namespace morvo
