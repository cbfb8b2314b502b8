// The uplink search over the areas files, each read once per request.
#include "tosser/areamgr/uplink_search.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/bytes.h"
#include "common/config_record.h"
#include "common/log.h"
#include "common/run_paths.h"
#include "common/tag_order.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"

namespace morvo {
namespace {

constexpr std::size_t kDescriptionLength = 50;

// One word of an areas file and, for a word that begins a line, the rest
// of the line as its description.
struct AreasWord {
  std::string_view word;
  std::string_view description;
};

struct AreasFile {
  bool looked = false;  // the entry was looked at in this request
  bool usable = false;  // its file was read
  std::string content;
  std::vector<AreasWord> words;  // CompareTags order; equal words in file order
};

AreasFile gFiles[kUplinkCount];

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// The words of `content`: all of them for a file of type 0, those that
// begin a line for type 1.
void IndexWords(AreasFile& file, bool lineStartsOnly) {
  const std::string_view text = file.content;
  std::size_t at = 0;
  while (at < text.size()) {
    if (IsSpace(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    const bool lineStart = at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n';
    if (!lineStartsOnly || lineStart) {
      AreasWord w{text.substr(at, end - at), {}};
      if (lineStart) {
        std::size_t d = end;
        while (d < text.size() && (text[d] == ' ' || text[d] == '\t')) ++d;
        std::size_t e = d;
        while (e < text.size() && e - d < kDescriptionLength && !IsControl(text[e])) ++e;
        w.description = text.substr(d, e - d);
      }
      file.words.push_back(w);
    }
    at = end;
  }
  std::stable_sort(file.words.begin(), file.words.end(), [](const AreasWord& a, const AreasWord& b) {
    return CompareTags(a.word, b.word) < 0;
  });
}

void LogError(const char* format, std::size_t entry) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(entry));
  LogMessage(text, kLogError, 0);
}

// A name that opens a file of the system directory and nothing else.
bool IsBareFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:?") == std::string_view::npos;
}

// The areas file of entry `i`, read at the first look of the request;
// nullptr when it cannot be used.
const AreasFile* FileOf(std::size_t i) {
  AreasFile& file = gFiles[i];
  if (file.looked) return file.usable ? &file : nullptr;
  file.looked = true;
  const UplinkRecord& u = gConfig.uplinks[i];
  const std::string_view name(u.fileName, FixedLength(u.fileName, sizeof u.fileName));
  if (!IsBareFileName(name)) {
    LogError("Bad areas file name defined for Uplink #%u", i);
    return nullptr;
  }
  if (plat::ReadWholeFile(plat::JoinPath(SystemDirectory(), name), file.content) !=
      plat::kDosOk) {
    std::string text = "Uplink areas file ";
    text.append(name);
    text.append(" not found in Morvo system dir");
    LogAreaMgr(text);
    return nullptr;
  }
  file.usable = true;
  IndexWords(file, u.fileType == 1);
  return &file;
}

// The first word equal to `tag` ignoring case, or nullptr.
const AreasWord* Find(const AreasFile& file, std::string_view tag) {
  const auto at = std::lower_bound(file.words.begin(), file.words.end(), tag,
                                   [](const AreasWord& w, std::string_view t) {
                                     return CompareTags(w.word, t) < 0;
                                   });
  if (at == file.words.end() || CompareTags(at->word, tag) != 0) return nullptr;
  return &*at;
}

bool gBadOriginLogged[kUplinkCount] = {};

}  // namespace

void ResetUplinkSearch() {
  for (AreasFile& f : gFiles) f = AreasFile{};
  for (bool& b : gBadOriginLogged) b = false;
}

int FindUplink(std::string_view tag, const NodeRecord& node, std::string* description) {
  if (description != nullptr) description->clear();
  if ((node.options & kNodeForwardRequests) == 0) return -1;
  for (std::size_t i = 0; i < kUplinkCount; ++i) {
    const UplinkRecord& u = gConfig.uplinks[i];
    if (u.originAka > 15) {
      if (!gBadOriginLogged[i]) LogError("Bad origin AKA defined for Uplink #%u", i);
      gBadOriginLogged[i] = true;
      continue;
    }
    if (u.node.zone == 0 || (u.groups & node.groups) == 0) continue;
    if (u.options & kUplinkUnconditional) return static_cast<int>(i);
    const AreasFile* file = FileOf(i);
    if (file == nullptr) continue;
    const AreasWord* found = Find(*file, tag);
    if (found == nullptr) continue;
    if (description != nullptr && u.fileType == 1) description->assign(found->description);
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace morvo
