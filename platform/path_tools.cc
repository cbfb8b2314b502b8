// Directory trees and file identity.
#include "platform/path_tools.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo::plat {

// Resolves the path once, then tries each prefix in turn: "/a/b/c" gives "/a", "/a/b" and
// "/a/b/c". Levels made before a failure stay on disk.
int MakeDirectoryTree(std::string_view path, unsigned mode) {
  const std::string resolved = ResolvePath(path);
  if (resolved.empty()) return kPathNotFound;
  // Each level from the top: a level that exists (resolved above) is passed.
  std::size_t pos = resolved.find_first_not_of('/');
  while (pos != std::string::npos && pos <= resolved.size()) {
    std::size_t end = resolved.find('/', pos);
    if (end == std::string::npos) end = resolved.size();
    const std::string level = resolved.substr(0, end);
    struct stat st;
    // If another process makes the level between this stat and the mkdir, EEXIST is passed over; a
    // later level or the final check shows whether it is a directory.
    if (stat(level.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kFileExists;
    } else if (mkdir(level.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      const int err = errno;
      return err == ENOENT ? kPathNotFound : DosErrorFromErrno(err);
    }
    if (end == resolved.size()) break;
    pos = resolved.find_first_not_of('/', end);
  }
  // For "/" the loop never runs, so this check alone decides.
  return DirectoryExists(resolved) ? kDosOk : kPathNotFound;
}

bool SameFile(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  const std::string ra = ResolvePath(a), rb = ResolvePath(b);
  // Inode numbers are unique only within one device, so both are compared.
  return stat(ra.c_str(), &sa) == 0 && stat(rb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace morvo::plat
