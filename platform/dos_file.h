// An open file with a DOS sharing mode. Paths are resolved case-blind
// (dos_names.h). Sharing modes are open-file-description locks on the whole
// file; region locks are OFD write locks on a byte range. Every descriptor
// is close-on-exec.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvo::plat {

// Open flags, ORed.
enum OpenFlag : unsigned {
  kOpenRead = 0x01,
  kOpenWrite = 0x02,
  kOpenReadWrite = kOpenRead | kOpenWrite,
  kOpenCreate = 0x04,     // create when missing
  kOpenTruncate = 0x08,   // cut to 0 bytes
  kOpenAppend = 0x10,     // every write goes to the end
  kOpenNew = 0x20,        // fail with kFileExists when the file exists (O_EXCL)
  // The path is used as spelled, without the case-blind lookup: for the
  // program's own names in a directory it resolved itself.
  kOpenExactName = 0x40,
  // A symbolic link as the last component is refused (kAccessDenied): for
  // the program's fixed-name work files, which someone could plant as a
  // link to another file. Without it a link is followed, so that a base or
  // a log may be a link into another directory.
  kOpenNoFollow = 0x80,
};

enum class Share { DenyNone, DenyWrite, Exclusive };

enum class Whence { Begin, Current, End };

class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens `path` (resolved case-blind; a created file keeps the spelling of
  // its last component as given) and takes the sharing lock of `share`.
  // Returns kDosOk, or a DOS error: kFileNotFound, kPathNotFound,
  // kTooManyOpenFiles, kAccessDenied (also for writing a read-only file,
  // even as root), kSharingViolation (the sharing lock is held elsewhere),
  // kFileExists (kOpenNew; also for a symbolic link there, which kOpenNew
  // never opens). On failure `out` is left closed. A symbolic link in the
  // last component is refused with kOpenNoFollow (kAccessDenied), else
  // followed. A directory is refused with kAccessDenied.
  // kSharingViolation (32) is returned only for a busy sharing lock, never
  // for anything else, so a caller may wait and retry on it. kOpenTruncate
  // cuts the file only after the sharing lock is held. `createMode` is the
  // permission of a created file (the umask applies); 0600 for files that
  // hold passwords.
  [[nodiscard]] static int Open(std::string_view path, unsigned flags, Share share, DosFile& out,
                                unsigned createMode = 0666);

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // The resolved path the file was opened under.
  [[nodiscard]] const std::string& Path() const { return path_; }

  // Bytes read (0 at end of file), or -1 on error. Retries short reads
  // until `buf` is full or the end is reached.
  [[nodiscard]] std::int64_t Read(std::span<std::uint8_t> buf);
  // True only when every byte was written.
  [[nodiscard]] bool Write(std::span<const std::uint8_t> buf);
  // One gather write (writev) of all parts in order; true only when every
  // byte was written.
  [[nodiscard]] bool WriteGather(std::span<const std::span<const std::uint8_t>> parts);
  // Positional I/O (pread, pwrite, pwritev): the file position stays where
  // it is. ReadAt returns the bytes read (short only at the end of the
  // file) or -1; the writes are true only when every byte was written.
  [[nodiscard]] std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buf);
  [[nodiscard]] bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> buf);
  [[nodiscard]] bool WriteGatherAt(std::uint64_t offset,
                                   std::span<const std::span<const std::uint8_t>> parts);
  // New position, or -1 on error.
  [[nodiscard]] std::int64_t Seek(std::int64_t offset, Whence whence = Whence::Begin);
  [[nodiscard]] std::int64_t Tell() const;
  // File size in bytes, or -1 on error.
  [[nodiscard]] std::int64_t Size() const;
  [[nodiscard]] bool Truncate(std::uint64_t length);
  // Reserves disk space for [offset, offset+length) without changing the
  // file's size, so that later writes there cannot fail for lack of space.
  // False when the file system has no room or cannot reserve.
  [[nodiscard]] bool Reserve(std::uint64_t offset, std::uint64_t length);
  // Data to disk (fdatasync). True on success. Commits that write many
  // files use the barrier of sync_barrier.h instead.
  [[nodiscard]] bool Flush();
  // Write lock on [offset, offset+length): kDosOk or kLockViolation (held
  // by another descriptor, also one of this process). Does not wait. On a
  // descriptor opened for reading only the lock is a read lock.
  [[nodiscard]] int LockRegion(std::uint64_t offset, std::uint64_t length);
  [[nodiscard]] int UnlockRegion(std::uint64_t offset, std::uint64_t length);
  // Gives this file (one the program made) the owner, group and permission
  // bits of `model` (a file it is to replace), so that the programs that
  // could open the old file can open this one (the owner's read and write
  // bits always). An owner that cannot be given (not running as root)
  // stays ours. kDosOk or a DOS error.
  [[nodiscard]] int TakeAccessOf(const DosFile& model);
  // Modification time as seconds since the epoch, or -1.
  [[nodiscard]] std::int64_t ModTime() const;
  // Size() and ModTime() from one look-up; false (both -1) on error.
  [[nodiscard]] bool SizeAndModTime(std::int64_t& size, std::int64_t& modTime) const;
  // Closes the file (releasing its locks). Returns kDosOk or a DOS error.
  int Close();
  // The DOS error of the last failed operation.
  [[nodiscard]] int LastError() const { return lastError_; }
  // The descriptor, for the platform layer itself (program runner).
  [[nodiscard]] int Descriptor() const { return fd_; }

 private:
  // Notes the file system for the next sync barrier (sync_barrier.h).
  void NoteWritten();
  // Reads until `buf` is full or the end, at `at` (or at the file position
  // when `at` is negative).
  std::int64_t ReadFrom(std::int64_t at, std::span<std::uint8_t> buf);
  // One gather write of `parts` at `offset` (or at the file position when
  // `offset` is negative).
  bool GatherAt(std::int64_t offset, std::span<const std::span<const std::uint8_t>> parts);

  int fd_ = -1;
  int lastError_ = 0;
  bool canWrite_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t syncEpoch_ = 0;
  std::string path_;
};

// Size and modification time of the file at `path` from one look-up, with
// the path resolved case-blind (ResolvePath) into `resolved`. Returns kDosOk
// or a DOS error, as GetFileSize and GetFileTime do.
[[nodiscard]] int GetFileSizeAndTime(std::string_view path, std::string& resolved,
                                     std::uint64_t& size, std::int64_t& modTime);

// Reads a whole file into `out`. Returns kDosOk or a DOS error.
[[nodiscard]] int ReadWholeFile(std::string_view path, std::string& out);

// Writes a whole file atomically: a temporary file in the same directory,
// flushed, renamed over `path` (this one replaces), the directory synced.
// `mode` is the permission of a new file, less the umask (0600 for files
// that hold passwords); a replaced file keeps its owner and its permission
// bits, narrowed to `mode` (owner read/write always). Returns kDosOk or a
// DOS error (kAccessDenied for a read-only target, kPathNotFound for a
// missing directory); on failure the old file is unchanged and no
// temporary file is left.
[[nodiscard]] int WriteWholeFileAtomic(std::string_view path, std::span<const std::uint8_t> data,
                                       unsigned mode = 0644);

}  // namespace morvo::plat
