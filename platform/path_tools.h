// Paths beyond single names: creating a directory with its missing
// parents, and whether two names are one file.
#pragma once

#include <string_view>

namespace morvo::plat {

// Creates directory `path` and every missing level above it with
// permission bits `mode` (less the umask). Existing levels are found
// case-blind and kept. kDosOk when the directory exists afterwards (also
// when it existed before), else the DOS error of the level that failed:
// kPathNotFound, kAccessDenied, or kFileExists for a level that is a file.
[[nodiscard]] int MakeDirectoryTree(std::string_view path, unsigned mode);

// True when both names exist and are the same file (device and inode:
// also through links, other spellings and hard links).
[[nodiscard]] bool SameFile(std::string_view a, std::string_view b);

}  // namespace morvo::plat
