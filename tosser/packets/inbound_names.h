// Names of packets arriving in the inbound directory. A name from
// elsewhere (a bundle member, a file a mailer received) may hold a
// backslash, which cannot be used here because both separators separate
// path components; such a packet is taken under the part after the last
// backslash. A taken name gets a free one, chosen against one listing of
// the directory, so that moving N packets costs N renames, not N listings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace morvo {

// The name a packet called `name` is kept under: the part after its last
// backslash, or "00000000.PKT" when that is empty or begins with '.' (a
// hidden name no search for packets would find).
[[nodiscard]] std::string UsablePacketName(std::string_view name);

// The names of one directory, case-blind, for choosing free names.
class DirectoryNames {
 public:
  // Lists `dir` (resolved case-blind) once. False when it cannot be listed.
  bool Load(std::string_view dir);
  // The resolved directory, without a trailing separator.
  [[nodiscard]] const std::string& Directory() const { return dir_; }
  // A name free in the directory (case-blind): `name` itself, else its
  // first four characters (before any dot) and four hexadecimal digits,
  // with ".PKT". "" when all are taken.
  [[nodiscard]] std::string FreePacketName(std::string_view name) const;
  // Notes `name` as taken.
  void Add(std::string_view name);

 private:
  [[nodiscard]] bool Taken(std::string_view name) const;
  std::string dir_;
  std::unordered_set<std::string> folded_;
};

// Moves the file `from` (a path used exactly as given, as a listing spells
// it) into the directory of `names` under a free name for `name`, never
// replacing anything. Returns the new path, "" on failure.
[[nodiscard]] std::string MoveUnderFreeName(const std::string& from, std::string_view name,
                                            DirectoryNames& names);

}  // namespace morvo
