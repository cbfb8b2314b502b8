// The one mapping from errno values to the DOS error numbers callers test.
#include "platform/dos_error.h"

#include <cerrno>

namespace morvo::plat {

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    case EXDEV:
      return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kWriteFault;
    case EIO:
      return kReadFault;
    case EAGAIN:
      return kSharingViolation;
    case EEXIST:
      return kFileExists;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ELOOP (a refused symbolic link),
      // ENOTEMPTY, ETXTBSY and whatever else: DOS said "access denied".
      return kAccessDenied;
  }
}

}  // namespace morvo::plat
