#include "platform/io_error.h"

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/open_beneath.h"
#include "platform/open_refusal.h"
#include "platform/program_output.h"

namespace {
IoError pending_error = kIoNone;
CountedString last_failed_file;
FailureCause last_failure_cause = FailureCause::kAsNumbered;
}  // namespace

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

OpenRefusal RefusalOf(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return OpenRefusal::kNotThere;  // no such file, or no way to name it
    case EISDIR:
    case ENXIO:
    case ENODEV: return OpenRefusal::kNotRegular;  // not a file that can be opened as one
    case EACCES:
    case EPERM:
    case ETXTBSY: return OpenRefusal::kNotOurs;  // not ours to rewrite
    default: return OpenRefusal::kNone;
  }
}

BeneathRefusal BeneathRefusalOf(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return BeneathRefusal::kNotThere;
    case ELOOP: return BeneathRefusal::kThroughLink;  // RESOLVE_NO_SYMLINKS, O_NOFOLLOW
    case EXDEV: return BeneathRefusal::kOutside;      // RESOLVE_BENEATH
    default: return BeneathRefusal::kNone;
  }
}

RewriteBar RewriteBarOf(int error_number) {
  switch (error_number) {
    case 0: return RewriteBar::kNone;
    case EACCES:
    case EPERM: return RewriteBar::kNotOurs;
    case EROFS: return RewriteBar::kReadOnlyFileSystem;
    default: return RewriteBar::kNone;
  }
}

bool NameTaken(int error_number) { return error_number == EEXIST; }

bool FlushUnsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

FileLock LockOutcomeOf(int error_number) {
  switch (error_number) {
    case 0: return FileLock::kTaken;
    // The same number as EAGAIN on Linux: only a request that would have had to wait.
    case EWOULDBLOCK: return FileLock::kHeld;
    // ENOLCK (out of lock records, or a network file system without its lock service), a file
    // system that takes no lock of this kind, and any failure of the file system besides.
    default: return FileLock::kUnavailable;
  }
}

OutputFailure OutputFailureOf(int error_number) {
  return error_number == EPIPE ? OutputFailure::kReaderGone : OutputFailure::kOther;
}

const char* LockMeaning(FileLock lock) {
  switch (lock) {
    case FileLock::kHeld: return "locked by another process";
    case FileLock::kUnavailable:
      return "cannot be locked (the file system keeps no locks, or has no room for another)";
    case FileLock::kTaken: break;
  }
  return "locked";
}

const char* IoErrorMeaning(IoError error) {
  switch (error) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid file handle";
    case kIoShortRead: return "short read";
    case 101: return "disk error";
    case kIoNotOpen: return "file not open";
    case 162: return "text file busy";
    case kIoTooManyBases:
      return "more than 67108800 base records, the most a 32-bit system tells apart";
    case 217: return "out of memory";
    case 218: return "invalid argument";
    default: return "error";
  }
}

FailureCause FailureCauseOf(int error_number, bool opened_read_only) {
  switch (error_number) {
    case EROFS: return FailureCause::kReadOnlyFileSystem;
    // A descriptor the open fell back to reading on a read-only file system: the write
    // meets that, not a bad descriptor.
    case EBADF:
      return opened_read_only ? FailureCause::kReadOnlyFileSystem : FailureCause::kAsNumbered;
    case ENOSPC: return FailureCause::kDiskFull;
    case EDQUOT: return FailureCause::kOverQuota;
    case EIO: return FailureCause::kDeviceError;
    case EFBIG: return FailureCause::kFileTooLarge;
    case ENOTDIR: return FailureCause::kNotADirectory;
    case ENAMETOOLONG: return FailureCause::kNameTooLong;
    case ELOOP: return FailureCause::kLinkLoop;
    case EACCES: return FailureCause::kNoPermission;
    case EPERM: return FailureCause::kNotPermitted;
    case EBUSY: return FailureCause::kInUse;
    case ENOTEMPTY: return FailureCause::kNotEmpty;
    default: return FailureCause::kAsNumbered;
  }
}

const char* FailureCauseWords(FailureCause cause) {
  switch (cause) {
    case FailureCause::kReadOnlyFileSystem: return "the file system is mounted read-only";
    case FailureCause::kDiskFull: return "the disk is full";
    case FailureCause::kOverQuota: return "over quota: this user may use no more of the disk";
    case FailureCause::kDeviceError: return "an input/output error of the disk";
    case FailureCause::kFileTooLarge: return "the file is larger than the system allows";
    case FailureCause::kNotADirectory: return "a part of the path is not a directory";
    case FailureCause::kNameTooLong: return "the name is too long for the system";
    case FailureCause::kLinkLoop: return "too many symbolic links in the path";
    case FailureCause::kNotPermitted:
      return "not permitted: marked immutable or append-only, or refused by the system";
    case FailureCause::kInUse:
      return "in use (a mount point, or the working directory of a process)";
    case FailureCause::kNotEmpty: return "something in it could not be removed";
    case FailureCause::kNoPermission:
    case FailureCause::kAsNumbered: break;
  }
  return nullptr;
}

void SetIoError(IoError error) { pending_error = error; }

void SetIoErrorOn(IoError error, const CountedString& file) {
  pending_error = error;
  last_failed_file = file;
  last_failure_cause = FailureCause::kAsNumbered;
}

void SetSystemErrorOn(int error_number, const CountedString& file, bool opened_read_only) {
  SetIoErrorOn(IoErrorFromErrno(error_number), file);
  last_failure_cause = FailureCauseOf(error_number, opened_read_only);
}

const CountedString& LastFailedFile() { return last_failed_file; }

FailureCause LastFailureCause() { return last_failure_cause; }

IoError TakeIoError() {
  const IoError error = pending_error;
  pending_error = kIoNone;
  return error;
}
