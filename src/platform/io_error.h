// IoError: the run's one pending I/O error number, 0 when none is pending.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

using IoError = std::uint16_t;

inline constexpr IoError kIoNone = 0;
inline constexpr IoError kIoShortRead = 100;     // a record read came back with fewer bytes
inline constexpr IoError kIoNotOpen = 103;       // an operation on a file that is not open
inline constexpr IoError kIoTooManyBases = 215;  // a base list beyond what the run can tell apart
inline constexpr IoError kIoOutOfMemory = 217;

// The one place where a system error becomes an IoError.
IoError IoErrorFromErrno(int error_number);

// What keeps a user from rewriting a file it can read: the rights, or something that refuses
// every user, root too.
enum class RewriteBar : std::uint8_t {
  kNone,
  kNotOurs,             // not readable and writable by this user
  kReadOnlyFileSystem,  // EROFS
  kAppendOnly,          // marked append-only
  kImmutable,           // marked immutable
};

// The bar that an access check that failed with `error_number` means; kNone for a failure that
// says nothing of the file (the open for writing then meets it, or not).
RewriteBar RewriteBarOf(int error_number);

// Whether an exclusive creation that failed with `error_number` met a name already taken (a
// file, a directory, or a symbolic link, dangling or not).
bool NameTaken(int error_number);

// Whether a flush that failed with `error_number` only says that the file system cannot flush
// (a special or network file system): the data are as durable there as they can be made.
bool FlushUnsupported(int error_number);

// What an error number means, in a few words ("file not found"), for messages.
const char* IoErrorMeaning(IoError error);

// What lay behind a failure, where its error number's meaning alone would mislead a sysop or
// say too little ("invalid file handle" for a write on a read-only mount).
enum class FailureCause : std::uint8_t {
  kAsNumbered,          // the number's meaning says it
  kReadOnlyFileSystem,  // EROFS, or EBADF from a write to a file opened read-only on one
  kDiskFull,            // ENOSPC
  kOverQuota,           // EDQUOT
  kDeviceError,         // EIO
  kFileTooLarge,        // EFBIG
  kNotADirectory,       // ENOTDIR: a part of the path is a file
  kNameTooLong,         // ENAMETOOLONG
  kLinkLoop,            // ELOOP
  kNoPermission,        // EACCES
  kNotPermitted,        // EPERM: for an open, a file marked immutable or append-only, mostly
  kInUse,               // EBUSY: a directory that is a mount point, say
  kNotEmpty,            // ENOTEMPTY: a directory still holds something
};

// The cause of a failure with `error_number`; `opened_read_only` for a file that the open took
// for reading alone, on a read-only file system.
FailureCause FailureCauseOf(int error_number, bool opened_read_only);

// The cause in plain words ("the disk is full"); nullptr for kAsNumbered and for a cause whose
// words depend on what was asked (kNoPermission).
const char* FailureCauseWords(FailureCause cause);

// Records a failure as the pending error; a later failure replaces an earlier one.
void SetIoError(IoError error);

// The same, naming the file it happened to; LastFailedFile() gives it back, also after the
// error was taken. Its cause is kAsNumbered.
void SetIoErrorOn(IoError error, const CountedString& file);
const CountedString& LastFailedFile();

// A system call's failure on `file`: the error number `error_number` gives, pending, and its
// cause, which LastFailureCause() gives back, also after the error was taken.
void SetSystemErrorOn(int error_number, const CountedString& file, bool opened_read_only);
FailureCause LastFailureCause();

// Returns the pending number and clears it.
IoError TakeIoError();
