#include "platform/io_error.h"

#include <cerrno>

#include "platform/run_end.h"

namespace {
IoError pending_error = kIoNone;
}

IoError IoErrorFromErrno(int error_number) {
  switch (error_number) {
    case 0: return kIoNone;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case ENFILE:
    case EMFILE: return 4;
    case EACCES:
    case EEXIST:
    case EROFS:
    case EPERM:   // refused like EACCES, e.g. an immutable file
    case EISDIR:  // a directory where a record file was expected
      return 5;
    case EBADF: return 6;
    case EINTR:
    case EIO:
    case EAGAIN:
    case ENOSPC:
    case EPIPE:
    case EDQUOT:  // out of room like ENOSPC, for this user only
    case EFBIG: return 101;
    case ETXTBSY: return 162;
    case ENOMEM:
    case EFAULT: return 217;
    case EINVAL: return 218;
    default:
      // Any other failure of the device or file system is reported as a disk error.
      return 101;
  }
}

bool MeansNotThereOrNotOurs(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return true;  // no such file, or no way to name it
    case EISDIR:
    case ENXIO:
    case ENODEV: return true;  // not a file that can be opened as one
    case EACCES:
    case EPERM:
    case ETXTBSY: return true;  // not ours to rewrite
    default: return false;
  }
}

void SetIoError(IoError error) { pending_error = error; }

IoError TakeIoError() {
  const IoError error = pending_error;
  pending_error = kIoNone;
  return error;
}

// Kept out of line, and never reached by a jump, so that its return address is the code
// address of the failing check, which the error stop reports.
__attribute__((noinline)) void CheckIo() {
  if (pending_error == kIoNone) return;
  const IoError error = TakeIoError();
  ErrorStop(error, __builtin_return_address(0));
}
