/*
 * Reduces the space-separated file names of a subject to bare names and rebuilds the list, either
 * in place or with a directory before each name. Both functions share one splitter, which passes
 * them the names in order.
 */
#include "tosser/netmail/attach_names.h"

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace morvo {

namespace {

// Calls `take` with each name of `subject` cut to its bare file name;
// ".", ".." and empty names are left out.
template <typename Take>
void EachBareName(std::string_view s, Take take) {
  while (!s.empty()) {
    const std::size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    s.remove_prefix(start);
    const std::size_t end = s.find(' ');
    std::string_view word = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    // Both slashes and the drive colon end a path: "C:\IN\A.ZIP" and "C:A.ZIP" give "A.ZIP", while
    // "C:\IN\" leaves nothing and is dropped.
    const std::size_t sep = word.find_last_of("/\\:");
    if (sep != std::string_view::npos) word.remove_prefix(sep + 1);
    if (word.empty() || word == "." || word == "..") continue;
    take(word);
  }
}

}  // namespace

void BareAttachNames(char* subject, std::size_t size) {
  // The names are views into `subject`, so the result is collected apart before overwriting it.
  std::string out;
  EachBareName(std::string_view(subject, FixedLength(subject, size)), [&out](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  });
  SetFixedText(subject, size, out);
}

std::string AttachNamesUnder(std::string_view subject, std::string_view inbound, std::size_t room) {
  std::string out;
  EachBareName(subject, [&](std::string_view word) {
    const std::size_t add = (out.empty() ? 0 : 1) + inbound.size() + word.size();
    // A name that does not fit is skipped whole, and a shorter one after it may still go in.
    if (out.size() + add > room) return;
    if (!out.empty()) out.push_back(' ');
    out.append(inbound);
    out.append(word);
  });
  return out;
}

}  // namespace morvo
