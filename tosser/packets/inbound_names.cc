// Usable and free names for packets coming into the inbound directory.
#include "tosser/packets/inbound_names.h"

#include <cstdio>

#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo {
namespace {

// The cast to unsigned char keeps characters above 127 from reaching FoldCase as negative values.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(plat::FoldCase(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string UsablePacketName(std::string_view name) {
  const std::size_t cut = name.rfind('\\');
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.empty() || name[0] == '.') return "00000000.PKT";
  return std::string(name);
}

// The listing is not refreshed later; names that appear afterwards are known only through Add. If
// listing fails, the directory is set but the set of names is empty.
bool DirectoryNames::Load(std::string_view dir) {
  dir_ = plat::ResolvePath(dir);
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  folded_.clear();
  std::vector<std::string> names;
  if (plat::ListNames(dir_, names) != plat::kDosOk) return false;
  for (const std::string& n : names) folded_.insert(Folded(n));
  return true;
}

bool DirectoryNames::Taken(std::string_view name) const { return folded_.count(Folded(name)) != 0; }

void DirectoryNames::Add(std::string_view name) { folded_.insert(Folded(name)); }

std::string DirectoryNames::FreePacketName(std::string_view name) const {
  if (!Taken(name)) return std::string(name);
  // A name without a dot gives npos, so the minimum is then 4. If taken, "AB.PKT" is tried as
  // AB0000.PKT and "12345678.PKT" as 12340000.PKT, at most 12 characters.
  const std::string_view head = name.substr(0, std::min<std::size_t>(4, name.find('.')));
  for (unsigned n = 0; n <= 0xFFFF; ++n) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "%.*s%04X.PKT", static_cast<int>(head.size()),
                  head.data(), n);
    if (!Taken(candidate)) return candidate;
  }
  return std::string();
}

std::string MoveUnderFreeName(const std::string& from, std::string_view name, DirectoryNames& names) {
  // Another program may take a name meanwhile: the rename never replaces,
  // and a name found taken is noted and the next one tried.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string target = names.FreePacketName(name);
    if (target.empty()) return std::string();
    const std::string to = plat::JoinPath(names.Directory(), target);
    // Noted before the rename, so that after a collision FreePacketName passes over this name
    // instead of offering it again.
    names.Add(target);
    const int rc = plat::RenameExact(from, to);
    if (rc == plat::kDosOk) return to;
    // Only a name taken meanwhile is worth another try; any other error ends the move at once.
    if (rc != plat::kFileExists) return std::string();
  }
  return std::string();
}

}  // namespace morvo
