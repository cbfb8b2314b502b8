#include "tosser/netmail/attach_names.h"

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace morvo {

void BareAttachNames(char* subject, std::size_t size) {
  std::string out;
  std::string_view s(subject, FixedLength(subject, size));
  while (!s.empty()) {
    const std::size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    s.remove_prefix(start);
    const std::size_t end = s.find(' ');
    std::string_view word = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    const std::size_t sep = word.find_last_of("/\\:");
    if (sep != std::string_view::npos) word.remove_prefix(sep + 1);
    if (word.empty() || word == "." || word == "..") continue;
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  SetFixedText(subject, size, out);
}

}  // namespace morvo
