// File names as DOS saw them: case-blind resolution of every path
// component, wildcard directory searches, rename without replace, delete,
// attributes and dates. Both '/' and '\' separate components.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::plat {

// ASCII a-z to A-Z; every other byte unchanged.
[[nodiscard]] constexpr unsigned char FoldCase(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
// Case-blind comparison of unsigned bytes: <0, 0, >0.
[[nodiscard]] int CompareCaseBlind(std::string_view a, std::string_view b);
[[nodiscard]] bool EqualCaseBlind(std::string_view a, std::string_view b);

// DOS wildcard match ('*' and '?', case-blind). "*.*" matches every name,
// "*" too; "*.PKT" matches "x.pkt" but not "x.pkt2".
[[nodiscard]] bool MatchWildcard(std::string_view pattern, std::string_view name);

// Resolves every existing component of `path` case-blind (exact spelling
// wins, else the first in sorted order). Components that do not exist keep
// the spelling given. Backslashes become '/'. Returns the path to use.
[[nodiscard]] std::string ResolvePath(std::string_view path);

// Joins a directory and a name, adding '/' unless the directory ends in a
// separator. An empty directory gives the name alone.
[[nodiscard]] std::string JoinPath(std::string_view dir, std::string_view name);

// The DOS error for a name that the kernel reported missing (ENOENT):
// kFileNotFound when the directory part of `resolvedPath` exists, else
// kPathNotFound.
[[nodiscard]] int NotFoundError(std::string_view resolvedPath);

enum Attribute : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// Attributes of an entry: read-only when the owner's write bit is clear,
// hidden when the name begins with '.', directory for a directory, archive
// for every regular file; system never.
struct DirEntry {
  std::string name;         // as spelled on disk
  std::uint64_t size = 0;
  std::int64_t modTime = 0; // seconds since the epoch
  std::uint8_t attributes = 0;
};

// Lists the entries of directory `dir` whose names match `pattern`, sorted
// by name (case-blind). Only regular files unless `withDirectories`;
// symbolic links are never listed. Returns kDosOk (also for no match) or
// kPathNotFound.
[[nodiscard]] int FindFiles(std::string_view dir, std::string_view pattern,
                            std::vector<DirEntry>& out, bool withDirectories = false);

// How many directories were read so far (searches, listings, the
// case-blind look-ups that list one): for tests that a step reads a
// directory once, not once per file in it.
[[nodiscard]] std::uint64_t DirectoryListings();

[[nodiscard]] bool FileExists(std::string_view path);       // a regular file
// A regular file under exactly this spelling (no case-blind lookup): one
// look-up, for the program's own names derived from a resolved path.
[[nodiscard]] bool FileExistsExact(std::string_view path);
[[nodiscard]] bool DirectoryExists(std::string_view path);  // a directory ("" is the current one)

// Each returns kDosOk or a DOS error: kFileNotFound / kPathNotFound for a
// missing file / directory part, kAccessDenied for refused access.
// DeleteFile removes a file (a symbolic link itself, never its target) and
// refuses read-only files and directories with kAccessDenied, also as root.
[[nodiscard]] int DeleteFile(std::string_view path);
// Never replaces `to`: kFileExists when `to` exists (in any spelling),
// kNotSameDevice across file systems. Changing only the case of a name works.
[[nodiscard]] int RenameFile(std::string_view from, std::string_view to);
// RenameFile for the program's own names: both paths as spelled, no
// case-blind lookup (the caller checked the other spellings itself, for
// instance against ListNames). Still never replaces an entry spelled `to`.
[[nodiscard]] int RenameExact(std::string_view from, std::string_view to);
// Puts `from` in place of `to` with one rename that replaces `to` (the
// file readers have open keeps its name; it is never missing for a
// moment). `to` is resolved case-blind, so an existing file keeps its
// spelling; a new one takes the spelling given. The directory of `to` is
// synced afterwards. kDosOk, or kFileNotFound / kPathNotFound for a missing
// `from` or directory, kAccessDenied when `to` is read-only or a directory,
// kNotSameDevice across file systems.
[[nodiscard]] int ReplaceFile(std::string_view from, std::string_view to);
// A second name `to` for the existing file `from` (a hard link; `from`
// resolved case-blind, `to` as given). Never replaces: kFileExists when
// `to` exists. kNotSupported where the file system has no hard links.
[[nodiscard]] int LinkFile(std::string_view from, std::string_view to);
// Makes the entries of directory `dir` durable (fsync of the directory):
// creates, renames and deletes in it survive a power cut once this
// returned kDosOk. kPathNotFound for a missing directory; a file system
// that cannot sync directories counts as success.
[[nodiscard]] int SyncDirectory(std::string_view dir);
// The absolute real path of `path` (resolved case-blind, symbolic links
// and "." / ".." resolved, relative to the current directory). A last
// component that does not exist is appended as given to the real path of
// its directory. kDosOk, or kPathNotFound when the directory is missing.
[[nodiscard]] int RealPath(std::string_view path, std::string& out);
// The names of every entry of directory `dir` (resolved case-blind), as
// spelled on disk, unsorted, without "." and "..", and without a stat per
// entry. kDosOk or kPathNotFound.
[[nodiscard]] int ListNames(std::string_view dir, std::vector<std::string>& out);
// kFileExists when the name exists.
[[nodiscard]] int MakeDirectory(std::string_view path);
// kAccessDenied when the directory is not empty.
[[nodiscard]] int RemoveDirectory(std::string_view path);
[[nodiscard]] int GetAttributes(std::string_view path, std::uint8_t& attributes);
// Read-only clears every write bit; writable again sets the owner's write bit.
[[nodiscard]] int SetReadOnly(std::string_view path, bool readOnly);
// Modification time, seconds since the epoch.
[[nodiscard]] int GetFileTime(std::string_view path, std::int64_t& modTime);
[[nodiscard]] int SetFileTime(std::string_view path, std::int64_t modTime);
[[nodiscard]] int GetFileSize(std::string_view path, std::uint64_t& size);

// Which file a name stands for at one moment: two looks give equal
// identities only when no file was put in its place or written meanwhile
// (same device and inode, size and modification time to the nanosecond).
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modNs = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the regular file `path` (resolved case-blind); `exists`
// false when there is none.
[[nodiscard]] FileIdentity IdentifyFile(std::string_view path);

}  // namespace morvo::plat
