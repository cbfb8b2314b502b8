// File-system helpers through the platform layer.
#include "common/file_helpers.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"

namespace morvo {
namespace {

// Tests, measures, clears and marks directories for the rest of the program, passing the real work
// to the platform layer. The functions share no state and can be called in any order; of their
// failures, only a missing directory is logged.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveOnly(std::string_view path) {
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

bool DirectoryExists(std::string_view path, std::string_view label) {
  std::string_view rest = path;
  // One trailing separator comes off before the tests, so "C:\" becomes "C:" and passes as a drive
  // without asking the platform.
  if (!rest.empty() && IsSeparator(rest.back())) rest.remove_suffix(1);
  bool exists = !rest.empty() && (IsDriveOnly(rest) || plat::DirectoryExists(rest));
  if (exists) return true;
  std::string line = "The ";
  line.append(label.substr(0, 100));
  line += " directory does not exist: ";
  line.append(path);
  LogMessage(line, kLogError, 0);
  return false;
}

std::int64_t FreeDiskSpace(std::string_view path) {
  return plat::FreeDiskSpace(IsDriveOnly(path) ? std::string_view() : path);
}

int DeleteMatching(std::string_view directory, std::string_view pattern) {
  std::vector<plat::DirEntry> entries;
  // A failed search returns 0, which a caller cannot tell from no match.
  if (plat::FindFiles(directory, pattern, entries) != plat::kDosOk) return 0;
  int deleted = 0;
  // The names were all collected beforehand, so deleting does not disturb a running search.
  for (const plat::DirEntry& e : entries)
    if (plat::DeleteFile(plat::JoinPath(directory, e.name)) == plat::kDosOk) ++deleted;
  return deleted;
}

void CreateSemaphore(std::string_view directory, std::string_view name, std::string_view text) {
  plat::DosFile file;
  int rc = plat::DosFile::Open(plat::JoinPath(directory, name),
                               plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenNoFollow,
                               plat::Share::DenyNone, file);
  // Returning here leaves the caller unaware that no semaphore was written.
  if (rc != plat::kDosOk) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  (void)file.Write({bytes, text.size()});
  (void)file.Close();
}

}  // namespace morvo
