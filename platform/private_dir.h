// Private work directories: a fresh directory only this process uses
// (an archiver's unpack target), and removing one with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace morvo::plat {

// Creates a new directory with a unique name starting with `prefix` inside
// `parent` (resolved case-blind), readable by the owner only. Returns kDosOk
// with `out` set to its path (no trailing separator), or a DOS error
// (kPathNotFound for a missing parent, kAccessDenied otherwise).
[[nodiscard]] int MakePrivateDirectory(std::string_view parent, std::string_view prefix,
                                       std::string& out);

// Removes the directory `path` and everything below it. Symbolic links are
// removed themselves, never followed. Returns kDosOk or a DOS error; what
// could not be removed stays.
[[nodiscard]] int RemoveDirectoryTree(std::string_view path);

}  // namespace morvo::plat
