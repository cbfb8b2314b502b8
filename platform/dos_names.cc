// Case-blind names on a case-sensitive file system, DOS wildcard searches,
// no-replace renames and the DOS view of attributes and dates.
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/dos_error.h"

namespace morvo::plat {
namespace {

// Lets callers use DOS-style names on a file system that tells upper and lower case apart.
// Typically a call first passes its path through ResolvePath, which finds the spelling on disk by
// way of EntryExists and FindCaseBlind, and then makes the system call on the result. ErrorFor
// turns a failed call's errno into a DOS error and splits ENOENT into a missing file or a missing
// directory by looking at the parent. The Exact calls skip the lookup and take names as spelled.
// The only state kept between calls is the listing counter, which OpenDirectory raises.
std::atomic<std::uint64_t> gListings{0};

// opendir, which also needs a descriptor; counted.
DIR* OpenDirectory(const char* path) {
  // Counted before the loop, so a retried open counts once and a failed one counts too.
  gListings.fetch_add(1, std::memory_order_relaxed);
  DIR* d;
  do {
    d = opendir(path);
  } while (d == nullptr && RetryAfterNoDescriptor(errno));
  return d;
}

// True when `path` names an entry of any kind (a symbolic link counts itself).
bool EntryExists(const std::string& path) {
  struct stat st;
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Names of at most this many letters are looked up by their spellings.
constexpr std::size_t kSpellingLetters = 4;

// Finds the entry of `dir` equal to `name` case-blind; among several the
// first in byte order. True when one was found. The callers have found no
// entry spelt exactly as `name`, so that spelling is not tried again. The entries equal to a name
// of k letters are its 2^k spellings: for few letters testing each is far
// cheaper than listing a large directory, which creating numbered files
// (12.MSG, 4F2A0001.PKT) in a directory of thousands would otherwise do
// once per file.
bool FindCaseBlind(const std::string& dir, std::string_view name, std::string& found) {
  // Holds the positions in `name` of its letters; digits, dots and bytes outside A-Z have one
  // spelling only and stay as given.
  std::size_t letters[kSpellingLetters];
  std::size_t k = 0;
  bool few = true;
  for (std::size_t i = 0; i < name.size() && few; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (FoldCase(c) < 'A' || FoldCase(c) > 'Z') continue;
    // The fifth letter ends the scan and selects the directory listing, so the spelling loop runs
    // at most 2^4 = 16 times.
    if (k == kSpellingLetters) few = false;
    else letters[k++] = i;
  }
  if (few) {
    // The parts are joined without a separator, so `dir` must be empty or end in '/'.
    std::string path = dir + std::string(name);
    const std::size_t at = dir.size();
    bool any = false;
    // Bit j of the mask makes letter j lower case. For "12.msg" k is 3: mask 0 tries "12.MSG",
    // mask 1 "12.mSG", and mask 7 is the given spelling, which is skipped. A name without letters
    // has only its own spelling and gives false without a system call.
    for (unsigned mask = 0; mask < (1u << k); ++mask) {
      for (std::size_t j = 0; j < k; ++j) {
        const unsigned char c = FoldCase(static_cast<unsigned char>(name[letters[j]]));
        path[at + letters[j]] = static_cast<char>((mask >> j) & 1 ? c + 32 : c);
      }
      const std::string_view spelling(path.data() + at, name.size());
      if (spelling == name || !EntryExists(path)) continue;
      // Masks do not run in byte order: mask 1 gives "mSG" but mask 2 gives "MsG", which sorts
      // first. So the loop goes on after a hit and keeps the smallest.
      if (!any || spelling < std::string_view(found)) {
        found.assign(spelling);
        any = true;
      }
    }
    return any;
  }
  DIR* d = OpenDirectory(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (const dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (!EqualCaseBlind(entry, name)) continue;
    // readdir returns entries in no particular order; keeping the smallest makes the choice
    // repeatable and the same as in the spelling loop.
    if (!any || entry < std::string_view(found)) {
      found.assign(entry);
      any = true;
    }
  }
  closedir(d);
  return any;
}

// Matches with one point of return: the latest '*' and the place in the name up to which it has
// swallowed. On a mismatch that star takes one more byte and matching resumes after it. With
// "*.PKT" and "A.B.PKT" the first '.' matches, 'P' fails on 'B', and the star grows until it
// covers "A.B". Earlier stars need no second try, so no recursion is needed.
bool GlobMatch(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() &&
               (p[pi] == '?' || FoldCase(static_cast<unsigned char>(p[pi])) ==
                                    FoldCase(static_cast<unsigned char>(n[ni])))) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      // starP stays on the star itself, so the pattern restarts just behind it while the name
      // restarts one byte later than last time.
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up here; only trailing stars may remain in the pattern, since '?' needs a
  // byte. "A?" does not match "A".
  return pi == p.size();
}

// Works from the mode bits rather than asking for access, so the read-only flag is the same
// whichever user runs the program.
std::uint8_t AttributesOf(std::string_view name, const struct stat& st) {
  std::uint8_t a = 0;
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) a |= kAttrArchive;
  return a;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An empty result means the path has no directory part, which callers treat as the current
// directory. "/x" gives "/", so the root is not mistaken for that case.
std::string DirPart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// `err` is a copy of errno taken by the caller, because the stat inside NotFoundError may
// overwrite errno.
int ErrorFor(const std::string& resolved, int err) {
  return err == ENOENT ? NotFoundError(resolved) : DosErrorFromErrno(err);
}

// Follows symbolic links, so the caller sees the target's data. `resolved` is filled even on
// failure.
int StatResolved(std::string_view path, std::string& resolved, struct stat& st) {
  resolved = ResolvePath(path);
  if (stat(resolved.c_str(), &st) != 0) return ErrorFor(resolved, errno);
  return kDosOk;
}

// Rename without replace where the file system lacks RENAME_NOREPLACE: a
// hard link fails when the target exists; then the old name goes.
int RenameByLink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    if (err != EPERM && err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
      return ErrorFor(to, err);
    }
    // No hard links here either (a directory, or a file system without
    // them): check and rename, the best this file system allows.
    if (EntryExists(to)) return kFileExists;
    if (rename(from.c_str(), to.c_str()) != 0) return ErrorFor(from, errno);
    return kDosOk;
  }
  // Between link and unlink the file has both names. If the old name cannot be removed, the new
  // one is taken away again, so a failed rename leaves the file under its old name.
  if (unlink(from.c_str()) != 0) {
    int err = errno;
    unlink(to.c_str());
    return ErrorFor(from, err);
  }
  return kDosOk;
}

}  // namespace

// Relaxed order is enough, as the counter guards no other data.
std::uint64_t DirectoryListings() { return gListings.load(std::memory_order_relaxed); }

// Letters fold to upper case, which decides where the bytes between 'Z' and 'a' sort: '_' (95)
// comes after 'B' (66) and so after "b" as well. When one name is the beginning of the other, the
// shorter sorts first.
int CompareCaseBlind(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = FoldCase(static_cast<unsigned char>(a[i]));
    unsigned char cb = FoldCase(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualCaseBlind(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareCaseBlind(a, b) == 0;
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // DOS: "NAME.*" also matches "NAME" without an extension; "*.*" everything.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    // "NAME.*" fails on "name" for want of a dot, so the pattern is tried again as "NAME". In the
    // same way "*.*" becomes "*" and takes "README". Names with a dot do not get this second try.
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

// Tries the cheap cases first: the path as spelled, then only its last component, then a walk over
// all components. A path that exists as given costs one fstatat and is returned with just its
// backslashes changed.
std::string ResolvePath(std::string_view path) {
  std::string in(path);
  std::replace(in.begin(), in.end(), '\\', '/');
  if (in.empty() || EntryExists(in)) return in;

  // The usual miss: a file to be made in a directory named as it is on
  // disk. Only the last component is then looked up case-blind, without
  // testing every directory above it.
  const std::size_t last = in.find_last_of('/');
  // A name directly under the root, a path without '/' and one ending in '/' all take the full
  // walk below.
  if (last != std::string::npos && last > 0 && last + 1 < in.size()) {
    // The slash is kept: FindCaseBlind needs it, and with it the test succeeds only for a
    // directory or a link to one.
    const std::string dir = in.substr(0, last + 1);
    if (EntryExists(dir)) {
      std::string found;
      const std::string_view name(in.data() + last + 1, in.size() - last - 1);
      if (name == "." || name == ".." || !FindCaseBlind(dir, name, found)) return in;
      return dir + found;
    }
  }

  // `out` holds the part resolved so far, as spelled on disk. With "data" on disk and no "new" in
  // it, "DATA\new\F.TXT" becomes "data/new/F.TXT": the first component is corrected, the second
  // sets `missing`, and the third is copied without a lookup. Repeated slashes shrink to one.
  std::string out;
  std::size_t i = 0;
  if (in[0] == '/') {
    out = "/";
    while (i < in.size() && in[i] == '/') ++i;
  }
  bool missing = false;  // once a component is missing, nothing below can exist
  while (i < in.size()) {
    std::size_t j = in.find('/', i);
    if (j == std::string::npos) j = in.size();
    std::string_view comp(in.data() + i, j - i);
    if (!comp.empty()) {
      // Declared outside the lookup because `comp` may come to point into it and is still read by
      // the append below.
      std::string found;
      if (!missing && comp != "." && comp != "..") {
        std::string candidate = out;
        candidate.append(comp);
        if (!EntryExists(candidate)) {
          if (FindCaseBlind(out, comp, found)) {
            comp = found;
          } else {
            missing = true;
          }
        }
      }
      out.append(comp);
      if (j < in.size()) out.push_back('/');
    }
    i = j + 1;
  }
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out.push_back('/');
  out.append(name);
  return out;
}

// Call it only after ENOENT; it looks at the parent alone and not at the file. A bare name has the
// current directory as parent and gives kFileNotFound without a stat.
int NotFoundError(std::string_view resolvedPath) {
  std::string dir = DirPart(resolvedPath);
  if (dir.empty()) return kFileNotFound;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

int FindFiles(std::string_view dir, std::string_view pattern, std::vector<DirEntry>& out,
              bool withDirectories) {
  out.clear();
  std::string resolved = ResolvePath(dir);
  if (resolved.empty()) resolved = ".";
  DIR* d = OpenDirectory(resolved.c_str());
  if (d == nullptr) return kPathNotFound;
  // The descriptor belongs to `d` and is closed by closedir. Going through it lets each entry be
  // examined by its bare name.
  int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!MatchWildcard(pattern, name)) continue;
    struct stat st;
    // An entry may vanish between readdir and this call; it is left out and the search goes on.
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool isFile = S_ISREG(st.st_mode);
    bool isDir = S_ISDIR(st.st_mode);
    if (!isFile && !(withDirectories && isDir)) continue;
    DirEntry entry;
    entry.name.assign(name);
    entry.size = isFile ? static_cast<std::uint64_t>(st.st_size) : 0;
    entry.modTime = st.st_mtim.tv_sec;
    entry.attributes = AttributesOf(name, st);
    out.push_back(std::move(entry));
  }
  closedir(d);
  // Names that differ only in case compare equal when folded, so the raw bytes break the tie and
  // the order does not depend on readdir.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    int c = CompareCaseBlind(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return kDosOk;
}

bool FileExists(std::string_view path) {
  struct stat st;
  std::string resolved = ResolvePath(path);
  return !resolved.empty() && stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Uses lstat, so a symbolic link to a file gives false here, while FileExists follows the link and
// gives true.
bool FileExistsExact(std::string_view path) {
  struct stat st;
  const std::string p(path);
  return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  if (path.empty()) return true;
  struct stat st;
  std::string resolved = ResolvePath(path);
  return stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int DeleteFile(std::string_view path) {
  std::string resolved = ResolvePath(path);
  struct stat st;
  if (lstat(resolved.c_str(), &st) != 0) return ErrorFor(resolved, errno);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // unlink asks for write permission on the directory, not on the file, so a read-only file would
  // be deleted without this test. A link is exempt because its own mode says nothing about the
  // target.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return kAccessDenied;
  if (unlink(resolved.c_str()) != 0) return ErrorFor(resolved, errno);
  return kDosOk;
}

int RenameFile(std::string_view from, std::string_view to) {
  std::string src = ResolvePath(from);
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) return ErrorFor(src, errno);
  std::string dst = ResolvePath(to);
  // With "a.txt" on disk, renaming "a.txt" to "A.TXT" resolves both to "a.txt". The wanted name
  // "A.TXT" differs from that, so it becomes the target in the source's own directory. If the
  // wanted name is already the spelling on disk, the answer is kFileExists.
  if (dst == src) {
    // The target names the source itself in another spelling: a change of
    // case only, which DOS never saw; rename to the spelling given.
    std::string given(to);
    std::replace(given.begin(), given.end(), '\\', '/');
    std::string_view want = BaseName(given);
    if (want == BaseName(src)) return kFileExists;
    std::string dir = DirPart(src);
    dst = dir.empty() ? std::string(want) : JoinPath(dir, want);
  }
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
    return kDosOk;
  }
  int err = errno;
  // These codes can mean that the flag or the call is not supported, so the link method is tried.
  // Other errors, such as an existing target, are final.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return RenameByLink(src, dst);
  // The source was seen by lstat above, so ENOENT is put down to the target's directory.
  return ErrorFor(err == ENOENT ? dst : src, err);
}

int RenameExact(std::string_view from, std::string_view to) {
  const std::string src(from);
  const std::string dst(to);
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return kDosOk;
  const int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return RenameByLink(src, dst);
  // No lstat came before, so ENOENT could concern either path; the source is tested only now,
  // which spares the successful case a system call.
  if (err == ENOENT) return EntryExists(src) ? NotFoundError(dst) : NotFoundError(src);
  return ErrorFor(src, err);
}

int ReplaceFile(std::string_view from, std::string_view to) {
  const std::string src = ResolvePath(from);
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) return ErrorFor(src, errno);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  const std::string dst = ResolvePath(to);
  struct stat old;
  if (lstat(dst.c_str(), &old) == 0) {
    // rename does not look at the write bit of the file it replaces, so read-only targets must be
    // refused here.
    if (S_ISDIR(old.st_mode) || (old.st_mode & S_IWUSR) == 0) return kAccessDenied;
  }
  if (rename(src.c_str(), dst.c_str()) != 0) return ErrorFor(src, errno);
  // The rename has already taken place, so an error from here means the new file is in place but
  // the directory sync failed.
  return SyncDirectory(DirPart(dst));
}

int LinkFile(std::string_view from, std::string_view to) {
  const std::string src = ResolvePath(from);
  std::string dst(to);
  std::replace(dst.begin(), dst.end(), '\\', '/');
  if (link(src.c_str(), dst.c_str()) == 0) return kDosOk;
  const int err = errno;
  if (err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == EMLINK) return kNotSupported;
  if (err == EEXIST) return kFileExists;
  // ENOENT does not tell which side is missing: if the source exists, the directory of the target
  // is examined instead.
  return ErrorFor(err == ENOENT ? (EntryExists(src) ? dst : src) : src, err);
}

int SyncDirectory(std::string_view dir) {
  std::string resolved = ResolvePath(dir);
  if (resolved.empty()) resolved = ".";
  int dfd;
  do {
    dfd = open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dfd < 0 && RetryAfterNoDescriptor(errno));
  if (dfd < 0) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : DosErrorFromErrno(errno);
  int rc = kDosOk;
  // EINVAL comes from file systems that cannot sync a directory, and a read-only one has nothing
  // to write; neither is a failure.
  if (fsync(dfd) != 0 && errno != EINVAL && errno != EROFS) rc = kWriteFault;
  close(dfd);
  return rc;
}

int RealPath(std::string_view path, std::string& out) {
  out.clear();
  std::string resolved = ResolvePath(path);
  if (resolved.empty()) resolved = ".";
  // With a null buffer realpath allocates the result, which must be released with free.
  if (char* real = realpath(resolved.c_str(), nullptr)) {
    out = real;
    free(real);
    return kDosOk;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  // The last component does not exist: the real directory and the name.
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  std::string dir = DirPart(resolved);
  const std::string_view name = BaseName(resolved);
  if (name.empty() || name == "." || name == "..") return kPathNotFound;
  if (dir.empty()) dir = ".";
  char* realDir = realpath(dir.c_str(), nullptr);
  if (realDir == nullptr) return kPathNotFound;
  out = JoinPath(realDir, name);
  free(realDir);
  return kDosOk;
}

int ListNames(std::string_view dir, std::vector<std::string>& out) {
  out.clear();
  std::string resolved = ResolvePath(dir);
  if (resolved.empty()) resolved = ".";
  DIR* d = OpenDirectory(resolved.c_str());
  if (d == nullptr) return kPathNotFound;
  while (const dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name != "." && name != "..") out.emplace_back(name);
  }
  closedir(d);
  return kDosOk;
}

int MakeDirectory(std::string_view path) {
  std::string resolved = ResolvePath(path);
  // The process umask reduces 0777. As the path was resolved first, making "DATA" beside an
  // existing "data" meets that directory and fails.
  if (mkdir(resolved.c_str(), 0777) != 0) return ErrorFor(resolved, errno);
  return kDosOk;
}

int RemoveDirectory(std::string_view path) {
  std::string resolved = ResolvePath(path);
  if (rmdir(resolved.c_str()) != 0) {
    int err = errno;
    // Unlike ErrorFor, ENOENT gives kPathNotFound even when the parent exists, since the missing
    // thing is itself a directory.
    return err == ENOENT ? kPathNotFound : DosErrorFromErrno(err);
  }
  return kDosOk;
}

int GetAttributes(std::string_view path, std::uint8_t& attributes) {
  std::string resolved;
  struct stat st;
  int rc = StatResolved(path, resolved, st);
  if (rc != kDosOk) return rc;
  attributes = AttributesOf(BaseName(resolved), st);
  return kDosOk;
}

int SetReadOnly(std::string_view path, bool readOnly) {
  std::string resolved;
  struct stat st;
  int rc = StatResolved(path, resolved, st);
  if (rc != kDosOk) return rc;
  mode_t mode = st.st_mode & 07777;
  // The cycle does not restore group and other write bits: 0664 becomes 0444 when read-only and
  // 0644 when writable again.
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (chmod(resolved.c_str(), mode) != 0) return ErrorFor(resolved, errno);
  return kDosOk;
}

int GetFileTime(std::string_view path, std::int64_t& modTime) {
  std::string resolved;
  struct stat st;
  int rc = StatResolved(path, resolved, st);
  if (rc != kDosOk) return rc;
  modTime = st.st_mtim.tv_sec;
  return kDosOk;
}

int SetFileTime(std::string_view path, std::int64_t modTime) {
  std::string resolved = ResolvePath(path);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time untouched; the seconds beside it are then ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(modTime);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, resolved.c_str(), times, 0) != 0) return ErrorFor(resolved, errno);
  return kDosOk;
}

FileIdentity IdentifyFile(std::string_view path) {
  FileIdentity id;
  struct stat st;
  const std::string resolved = ResolvePath(path);
  // On failure the default identity is returned, so two missing files compare equal; check
  // `exists` before taking equality to mean the same file.
  if (resolved.empty() || stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.exists = true;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  // Two seconds and 5 ns give 2000000005. Signed 64 bits hold such values until the year 2262.
  id.modNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

int GetFileSize(std::string_view path, std::uint64_t& size) {
  std::string resolved;
  struct stat st;
  int rc = StatResolved(path, resolved, st);
  if (rc != kDosOk) return rc;
  size = static_cast<std::uint64_t>(st.st_size);
  return kDosOk;
}

}  // namespace morvo::plat
