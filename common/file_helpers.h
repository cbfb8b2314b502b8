// Small file-system helpers over the platform layer (names resolved
// case-blind): directory test with its log line, free disk space,
// deleting by pattern and semaphore files.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvo {

// True when the directory `path` (ending in a separator, which is
// dropped; "X:" alone names a drive and passes) exists. Otherwise logs
// "The <label> directory does not exist: <path>" as an error (the program goes
// on) and returns false; an empty path never exists.
[[nodiscard]] bool DirectoryExists(std::string_view path, std::string_view label);

// Free bytes on the file system that holds the directory `path` ("X:"
// alone: the current directory's), or -1 when it cannot be told.
[[nodiscard]] std::int64_t FreeDiskSpace(std::string_view path);

// Deletes every regular file in `directory` whose name matches the DOS
// wildcard `pattern` (case-blind). Files that cannot be deleted are left.
// Returns the number deleted.
int DeleteMatching(std::string_view directory, std::string_view pattern);

// Creates or truncates `name` in `directory` (shared, never following a
// symbolic link) and writes `text`, which may be empty. Failures are
// ignored.
void CreateSemaphore(std::string_view directory, std::string_view name, std::string_view text);

}  // namespace morvo
