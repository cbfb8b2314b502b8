// Private work directories with mkdtemp, removed with std::filesystem
// (which never follows symbolic links while removing).
#include "platform/private_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace morvo::plat {

// `out` is assigned only on success; a failed call leaves the caller's string as it was.
int MakePrivateDirectory(std::string_view parent, std::string_view prefix, std::string& out) {
  std::string dir = ResolvePath(parent);
  if (dir.empty()) dir = ".";
  if (!DirectoryExists(dir)) return kPathNotFound;
  std::string tmpl = JoinPath(dir, prefix);
  tmpl += "XXXXXX";
  // mkdtemp writes the name it chose over the six X's, so it needs a writable, terminated buffer
  // rather than the string's constant text.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return errno == ENOENT ? kPathNotFound : kAccessDenied;
  out.assign(buf.data());
  return kDosOk;
}

int RemoveDirectoryTree(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path p(ResolvePath(path));
  // The error_code form reports failures without throwing. A path that is already gone is no error
  // to it and gives kDosOk.
  std::filesystem::remove_all(p, ec);
  if (!ec) return kDosOk;
  return ec == std::errc::no_such_file_or_directory ? kPathNotFound : kAccessDenied;
}

}  // namespace morvo::plat
