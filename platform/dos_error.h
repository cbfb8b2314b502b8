// DOS error numbers as the rest of the system tests them, and the one
// mapping from errno to them.
#pragma once

namespace morvo::plat {

enum DosError : int {
  kDosOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotSameDevice = 17,
  kSeekError = 25,      // an offset beyond what the file can address
  kWriteFault = 29,     // short write, disk full, I/O error on write
  kReadFault = 30,      // I/O error on read
  kSharingViolation = 32,  // DosFile::Open: the sharing lock is held elsewhere
  kLockViolation = 33,     // DosFile::LockRegion: the byte range is locked elsewhere
  kNotSupported = 50,      // LinkFile: the file system has no hard links
  kFileExists = 80,        // kOpenNew, a rename target, a directory to make
};

// Maps an errno value to the DOS error a caller of the DOS service would
// have seen. Unknown values map to kAccessDenied.
[[nodiscard]] int DosErrorFromErrno(int err);

}  // namespace morvo::plat
