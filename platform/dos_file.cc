// Open files with DOS sharing modes as open-file-description locks, region
// locks, and the whole-file helpers (read all, atomic rewrite).
#include "platform/dos_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/sync_barrier.h"

namespace morvo::plat {
namespace {

// Wraps one Linux descriptor per DosFile and turns each failed system call into a DOS error
// number. Open resolves the path, opens, checks, locks and only then cuts the file; the descriptor
// reaches the object last, so a failed Open leaves it closed. A negative fd_ means closed. Writes
// first report device and path to the sync barrier, then loop until every byte is out. Sequential
// and positional calls share one loop, where a negative offset stands for the file position. The
// whole-file helpers at the end build on the same pieces.
int ErrorFor(const std::string& resolved, int err) {
  return err == ENOENT ? NotFoundError(resolved) : DosErrorFromErrno(err);
}

// Whole-file (length 0) or region OFD lock; F_OFD_SETLK never waits.
int SetOfdLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  // The kernel wants l_pid to be 0 for OFD commands. Such a lock belongs to the open file
  // description, so two opens of one file conflict even inside one process, and closing one of
  // them leaves the other's locks in place.
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  return errno;
}

// All of `size` bytes, at the file position or (offset >= 0) at `offset`.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset = -1) {
  // A short write moves data, size and offset on and goes round again. On failure part of the data
  // may already be in the file, and errno tells the caller why.
  while (size > 0) {
    ssize_t n = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress on a non-empty write would loop forever. It counts as a full disk, and errno is
    // set because callers build their DOS error from it.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

// EIO is the reason for this wrapper: DosErrorFromErrno alone would call it a read fault, even
// after a failed write.
int WriteErrorFromErrno(int err) {
  return (err == EIO || err == ENOSPC || err == EDQUOT || err == EFBIG) ? kWriteFault
                                                                         : DosErrorFromErrno(err);
}

// "/a/b.cfg" gives "/a", "b.cfg" gives "." and "/b.cfg" gives "/", where cutting at the slash
// would leave an empty name.
std::string DirPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// umask() can only be read by setting it, so the old mask is put straight back. It is needed
// because fchmod, unlike open, does not apply the mask.
mode_t CurrentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

}  // namespace

DosFile::~DosFile() { Close(); }

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_),
      lastError_(other.lastError_),
      canWrite_(other.canWrite_),
      device_(other.device_),
      syncEpoch_(other.syncEpoch_),
      path_(std::move(other.path_)) {
  // Only fd_ marks the source as empty; without this its destructor would close the descriptor
  // that now belongs here.
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Moving onto itself must do nothing, since Close would lose the file. Otherwise the descriptor
  // held so far is closed first, or it would leak.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    lastError_ = other.lastError_;
    canWrite_ = other.canWrite_;
    device_ = other.device_;
    syncEpoch_ = other.syncEpoch_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

int DosFile::Open(std::string_view path, unsigned flags, Share share, DosFile& out,
                  unsigned createMode) {
  out.Close();
  std::string resolved = (flags & kOpenExactName) ? std::string(path) : ResolvePath(path);
  if (resolved.empty()) return out.lastError_ = kPathNotFound;
  // Append and truncate imply writing, and no access flag at all means reading: kOpenCreate alone
  // gives O_RDONLY with O_CREAT, kOpenTruncate alone gives O_WRONLY. O_TRUNC is left out on
  // purpose, as the cut waits for the lock below.
  bool wantWrite = (flags & (kOpenWrite | kOpenAppend | kOpenTruncate)) != 0;
  bool wantRead = (flags & kOpenRead) != 0 || !wantWrite;
  int oflags = O_CLOEXEC;
  oflags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (flags & kOpenAppend) oflags |= O_APPEND;
  if (flags & (kOpenCreate | kOpenNew)) oflags |= O_CREAT;
  if (flags & kOpenNew) oflags |= O_EXCL;
  if (flags & kOpenNoFollow) oflags |= O_NOFOLLOW;

  int fd;
  // Goes round only after a descriptor was freed. The check leaves errno alone, so the lines below
  // still see the error of the open itself.
  do {
    fd = open(resolved.c_str(), oflags, static_cast<mode_t>(createMode & 07777));
  } while (fd < 0 && RetryAfterNoDescriptor(errno));
  if (fd < 0) {
    int err = errno;
    // With O_CREAT a missing file would have been made, so ENOENT points to a missing directory.
    if (err == ENOENT && (oflags & O_CREAT)) return out.lastError_ = kPathNotFound;
    return out.lastError_ = ErrorFor(resolved, err);
  }
  // Looks at the descriptor, not the path, so the checks hold for the file really opened even if
  // the name has changed meanwhile.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return out.lastError_ = DosErrorFromErrno(err);
  }
  // Root ignores permission bits; DOS did not: a read-only file is never
  // opened for writing. Directories are not files.
  if (S_ISDIR(st.st_mode) || (wantWrite && (st.st_mode & S_IWUSR) == 0)) {
    close(fd);
    return out.lastError_ = kAccessDenied;
  }
  // The lock type follows the access because fcntl wants a writable descriptor for F_WRLCK and a
  // readable one for F_RDLCK. These locks are advisory: an open with DenyNone takes none and is
  // not stopped by one held elsewhere.
  if (share != Share::DenyNone) {
    short type = wantWrite ? F_WRLCK : F_RDLCK;
    int err = SetOfdLock(fd, type, 0, 0);
    if (err != 0) {
      close(fd);
      return out.lastError_ = (err == EAGAIN || err == EACCES) ? kSharingViolation
                                                               : DosErrorFromErrno(err);
    }
  }
  // Must stay after the lock, or a file in use by another program would be emptied before the
  // sharing violation is noticed.
  if ((flags & kOpenTruncate) && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    return out.lastError_ = WriteErrorFromErrno(err);
  }
  if (flags & (kOpenTruncate | kOpenCreate | kOpenNew)) {
    // A new or cut file changes its directory or its length: durable at the
    // next barrier like a write.
    std::uint64_t epoch = 0;
    NoteFileWritten(static_cast<std::uint64_t>(st.st_dev), resolved, epoch);
  }
  out.fd_ = fd;
  out.canWrite_ = wantWrite;
  out.device_ = static_cast<std::uint64_t>(st.st_dev);
  // The epoch used above is a local that is dropped, so the first write through this object
  // reports with epoch 0 again.
  out.syncEpoch_ = 0;
  out.path_ = std::move(resolved);
  out.lastError_ = kDosOk;
  return kDosOk;
}

std::int64_t DosFile::Read(std::span<std::uint8_t> buf) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return -1;
  }
  return ReadFrom(-1, buf);
}

// Loops over short reads, so a count below buf.size() means the end of the file. An error after
// some bytes still returns -1, and for a sequential read the file position has then already moved.
std::int64_t DosFile::ReadFrom(std::int64_t at, std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = at < 0 ? read(fd_, buf.data() + done, buf.size() - done)
                       : pread(fd_, buf.data() + done, buf.size() - done,
                               static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno == EIO ? kReadFault : DosErrorFromErrno(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool DosFile::Write(std::span<const std::uint8_t> buf) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return false;
  }
  // Noted before the write, so that data from a write that fails halfway is also covered by the
  // next barrier.
  NoteWritten();
  if (!WriteAll(fd_, buf.data(), buf.size())) {
    lastError_ = WriteErrorFromErrno(errno);
    return false;
  }
  return true;
}

std::int64_t DosFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buf) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return -1;
  }
  // The limit of half the range keeps offset plus bytes done from overflowing in ReadFrom, and the
  // cast from turning negative, which would mean "at the file position".
  if (offset > static_cast<std::uint64_t>(INT64_MAX) / 2) {
    lastError_ = kSeekError;
    return -1;
  }
  return ReadFrom(static_cast<std::int64_t>(offset), buf);
}

bool DosFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> buf) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return false;
  }
  // Subtracting on the right avoids an overflow that offset + size could have.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - buf.size()) {
    lastError_ = kWriteFault;
    return false;
  }
  NoteWritten();
  if (!WriteAll(fd_, buf.data(), buf.size(), static_cast<std::int64_t>(offset))) {
    lastError_ = WriteErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool DosFile::WriteGather(std::span<const std::span<const std::uint8_t>> parts) {
  return GatherAt(-1, parts);
}

bool DosFile::WriteGatherAt(std::uint64_t offset,
                            std::span<const std::span<const std::uint8_t>> parts) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) / 2) {
    lastError_ = kWriteFault;
    return false;
  }
  return GatherAt(static_cast<std::int64_t>(offset), parts);
}

void DosFile::NoteWritten() { NoteFileWritten(device_, path_, syncEpoch_); }

bool DosFile::GatherAt(std::int64_t at, std::span<const std::span<const std::uint8_t>> parts) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return false;
  }
  NoteWritten();
  // More than 64 non-empty parts go out in several calls, so a long list is not one atomic write.
  constexpr std::size_t kBatch = 64;  // well below IOV_MAX
  std::size_t part = 0;
  std::size_t offset = 0;  // bytes of parts[part] already written
  while (part < parts.size()) {
    // Passing over finished and empty parts here guarantees at least one non-empty entry in the
    // batch, so a result of 0 below means no progress and not an empty request.
    if (offset >= parts[part].size()) {
      ++part;
      offset = 0;
      continue;
    }
    struct iovec iov[kBatch];
    int count = 0;
    for (std::size_t p = part; p < parts.size() && count < static_cast<int>(kBatch); ++p) {
      std::size_t skip = p == part ? offset : 0;
      if (parts[p].size() <= skip) continue;
      // iovec has no const form; writev only reads from the buffer.
      iov[count].iov_base = const_cast<std::uint8_t*>(parts[p].data() + skip);
      iov[count].iov_len = parts[p].size() - skip;
      ++count;
    }
    ssize_t n = at < 0 ? writev(fd_, iov, count) : pwritev(fd_, iov, count, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = WriteErrorFromErrno(errno);
      return false;
    }
    if (n == 0) {
      lastError_ = kWriteFault;
      return false;
    }
    // Advance over what the kernel took; a partial write resumes mid-part.
    if (at >= 0) at += n;
    // Example: parts of 10, 0 and 20 bytes with 15 written. The first uses up 10, the empty one is
    // passed, and 5 remain as the offset into the third, so the next batch starts there with 15
    // bytes.
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0 && part < parts.size()) {
      std::size_t avail = parts[part].size() - offset;
      if (left < avail) {
        offset += left;
        left = 0;
      } else {
        left -= avail;
        ++part;
        offset = 0;
      }
    }
  }
  return true;
}

std::int64_t DosFile::Seek(std::int64_t offset, Whence whence) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return -1;
  }
  int w = whence == Whence::Begin ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
  off_t pos = lseek(fd_, static_cast<off_t>(offset), w);
  if (pos < 0) {
    lastError_ = DosErrorFromErrno(errno);
    return -1;
  }
  return pos;
}

// Being const, this and the other look-ups below report failure only by their result and leave
// LastError() as it was.
std::int64_t DosFile::Tell() const {
  if (fd_ < 0) return -1;
  return lseek(fd_, 0, SEEK_CUR);
}

std::int64_t DosFile::Size() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

// A length beyond the end extends the file with zeros. The file position is not moved, so after a
// cut a sequential write may need a Seek first.
bool DosFile::Truncate(std::uint64_t length) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return false;
  }
  NoteWritten();
  if (length > static_cast<std::uint64_t>(INT64_MAX) || ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    lastError_ = WriteErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool DosFile::Reserve(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return false;
  }
  // Two halves cannot add up to more than INT64_MAX, so the end of the range stays valid. A length
  // of 0 passes here but is refused by fallocate.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) / 2 ||
      length > static_cast<std::uint64_t>(INT64_MAX) / 2) {
    lastError_ = kSeekError;
    return false;
  }
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
    lastError_ = WriteErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool DosFile::Flush() {
  if (fd_ < 0) {
    lastError_ = kInvalidHandle;
    return false;
  }
  // EINVAL and EROFS come from descriptors that do not support syncing, such as special files;
  // there is nothing to flush, so they count as success.
  if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    lastError_ = WriteErrorFromErrno(errno);
    return false;
  }
  return true;
}

int DosFile::TakeAccessOf(const DosFile& model) {
  struct stat old;
  if (fd_ < 0 || model.fd_ < 0 || fstat(model.fd_, &old) != 0) {
    lastError_ = kInvalidHandle;
    return lastError_;
  }
  // Not being root, the owner stays ours: a chown to another user fails
  // with EPERM, a group of ours is still taken.
  (void)!fchown(fd_, old.st_uid, old.st_gid);
  (void)!fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  // Comes after the owner change, which may clear set-ID bits. A model with 0440 gives 0640 here,
  // as the owner's read and write bits are added.
  if (fchmod(fd_, (old.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0) {
    lastError_ = DosErrorFromErrno(errno);
    return lastError_;
  }
  return kDosOk;
}

int DosFile::LockRegion(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return lastError_ = kInvalidHandle;
  // To fcntl a length of 0 means "to the end of the file, however far it grows", so an empty range
  // must not reach it.
  if (length == 0) return kDosOk;
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
    return lastError_ = kLockViolation;
  }
  // Region and sharing locks are of the same kind, so a conflicting whole-file lock of another
  // open also makes this fail with kLockViolation.
  int err = SetOfdLock(fd_, canWrite_ ? F_WRLCK : F_RDLCK, offset, length);
  if (err == 0) return kDosOk;
  return lastError_ = (err == EAGAIN || err == EACCES) ? kLockViolation : DosErrorFromErrno(err);
}

int DosFile::UnlockRegion(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return lastError_ = kInvalidHandle;
  if (length == 0) return kDosOk;
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
    return lastError_ = kLockViolation;
  }
  int err = SetOfdLock(fd_, F_UNLCK, offset, length);
  if (err == 0) return kDosOk;
  return lastError_ = kLockViolation;
}

std::int64_t DosFile::ModTime() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_mtim.tv_sec;
}

bool DosFile::SizeAndModTime(std::int64_t& size, std::int64_t& modTime) const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    size = modTime = -1;
    return false;
  }
  size = st.st_size;
  modTime = st.st_mtim.tv_sec;
  return true;
}

int DosFile::Close() {
  if (fd_ < 0) return kDosOk;
  int fd = fd_;
  // Cleared before close, so a second Close or the destructor cannot close a number that has since
  // been given to another file.
  fd_ = -1;
  // The descriptor is gone even when close reports an error; do not retry.
  if (close(fd) != 0 && errno != EINTR) return lastError_ = WriteErrorFromErrno(errno);
  return kDosOk;
}

int GetFileSizeAndTime(std::string_view path, std::string& resolved, std::uint64_t& size,
                       std::int64_t& modTime) {
  // `resolved` is filled in even when the look-up fails; size and modTime are then left untouched.
  resolved = ResolvePath(path);
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) return ErrorFor(resolved, errno);
  size = static_cast<std::uint64_t>(st.st_size);
  modTime = st.st_mtim.tv_sec;
  return kDosOk;
}

int ReadWholeFile(std::string_view path, std::string& out) {
  out.clear();
  DosFile f;
  int rc = DosFile::Open(path, kOpenRead, Share::DenyNone, f);
  if (rc != kDosOk) return rc;
  std::int64_t size = f.Size();
  // The size is only a hint to save reallocations; the loop reads to the real end, even if the
  // file has grown. After a read error `out` keeps what was read so far.
  if (size > 0) out.reserve(static_cast<std::size_t>(size));
  std::uint8_t buf[65536];
  for (;;) {
    std::int64_t n = f.Read(buf);
    if (n < 0) return f.LastError();
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    // Read fills the buffer unless the file ends, so a short count saves one more call: 70000
    // bytes arrive as 65536 and 4464. A file of exactly 65536 bytes needs the second read, which
    // returns 0.
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  return kDosOk;
}

int WriteWholeFileAtomic(std::string_view path, std::span<const std::uint8_t> data, unsigned mode) {
  std::string target = ResolvePath(path);
  if (target.empty()) return kPathNotFound;
  struct stat old;
  bool exists = stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) return kAccessDenied;
    if ((old.st_mode & S_IWUSR) == 0) return kAccessDenied;
  }
  std::string dir = DirPart(target);
  // Placed beside the target because rename cannot cross file systems. mkostemp replaces the X's
  // with a unique suffix and creates the file with mode 0600, so nobody else can read it before
  // its permissions are set.
  std::string tmp = target + ".XXXXXX";
  int fd;
  do {
    fd = mkostemp(tmp.data(), O_CLOEXEC);
  } while (fd < 0 && RetryAfterNoDescriptor(errno));
  if (fd < 0) {
    int err = errno;
    return err == ENOENT ? kPathNotFound : DosErrorFromErrno(err);
  }
  // A new file gets `mode` less the umask. A replaced file keeps its owner
  // and never gets wider permissions than it had or than `mode` allows.
  mode_t perms = exists ? ((old.st_mode & 07777 & static_cast<mode_t>(mode)) | S_IRUSR | S_IWUSR)
                        : (static_cast<mode_t>(mode) & 07777 & ~CurrentUmask());
  int rc = kDosOk;
  if (exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not permitted for an unprivileged writer: the file becomes ours.
    }
  }
  if (fchmod(fd, perms) != 0) rc = DosErrorFromErrno(errno);
  if (rc == kDosOk && !WriteAll(fd, data.data(), data.size())) rc = WriteErrorFromErrno(errno);
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file. Each step runs only while rc is kDosOk, so the first error is the one
  // returned.
  if (rc == kDosOk && fdatasync(fd) != 0) rc = WriteErrorFromErrno(errno);
  // close stands first in the condition so that it runs after an earlier failure too.
  if (close(fd) != 0 && rc == kDosOk && errno != EINTR) rc = WriteErrorFromErrno(errno);
  if (rc == kDosOk && rename(tmp.c_str(), target.c_str()) != 0) rc = DosErrorFromErrno(errno);
  if (rc != kDosOk) {
    unlink(tmp.c_str());
    return rc;
  }
  // The rename is a change to the directory, which syncing the file does not cover. A directory
  // that cannot be opened is passed over, since the new content is already in place.
  int dfd;
  do {
    dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dfd < 0 && RetryAfterNoDescriptor(errno));
  if (dfd >= 0) {
    if (fsync(dfd) != 0) {
      // The new file is in place; a directory that cannot be synced
      // (some network file systems) is no reason to report failure.
    }
    close(dfd);
  }
  return kDosOk;
}

}  // namespace morvo::plat
