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

// Why a walk over the bases passes a last-read file over without a word.
enum class OpenRefusal : std::uint8_t {
  kNone,        // opened, or failed for a reason that is the run's error
  kNotThere,    // no such file, or no way to name it
  kNotRegular,  // a directory, device, pipe or socket: no slots to shift
  kNulInName,   // the name holds a NUL, which no system call can take as written
  kNotOurs,     // not readable and writable by this user
  kAppendOnly,  // marked append-only: an open for rewriting is refused whoever asks
  kImmutable,   // marked immutable: the same
};

// The refusal an open that failed with `error_number` means: the file is not there, or is not
// one this user may open for reading and writing, and a walk over the bases passes it over.
// kNone for any other failure to open (out of descriptors or memory, a disk error), which is
// the run's error.
OpenRefusal RefusalOf(int error_number);

// How an open of a file beneath a directory (a backup's root) that follows no symbolic link
// ended, when it did not open a regular file.
enum class BeneathRefusal : std::uint8_t {
  kNone,         // opened, or failed for another reason: the error says which
  kNotThere,     // no such file, a part of its path is no directory, or a name too long
  kThroughLink,  // a symbolic link on its path, or the file itself one
  kOutside,      // its path leads out of the directory
  kParentPart,   // a ".." part in its path, which no backup needs
  kNotRegular,   // a directory, device, pipe or socket, which is never opened
};

// The refusal an open beneath a directory that failed with `error_number` means.
BeneathRefusal BeneathRefusalOf(int error_number);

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

// Whether a lock against a second run of the program could be had on a file.
enum class FileLock : std::uint8_t {
  kTaken,        // ours until the file is closed
  kHeld,         // another process holds a lock on the file: another run, or the BBS
  kUnavailable,  // no lock can be had there: the file system keeps none, or has no room left
};

// The outcome a lock request that failed with `error_number` means (kTaken for 0).
FileLock LockOutcomeOf(int error_number);

// Why a write to standard output failed, where that changes what its message says.
enum class OutputFailure : std::uint8_t {
  kReaderGone,  // the pipe or socket has no reader any more (| head read what it wanted)
  kOther,       // a full disk, a device error and the rest: the error number's meaning
};

// The kind of a write failure with `error_number`.
OutputFailure OutputFailureOf(int error_number);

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
};

// The cause of a failure with `error_number`; `opened_read_only` for a file that the open took
// for reading alone, on a read-only file system.
FailureCause FailureCauseOf(int error_number, bool opened_read_only);

// The cause in plain words ("the disk is full"); nullptr for kAsNumbered and for a cause whose
// words depend on what was asked (kNoPermission).
const char* FailureCauseWords(FailureCause cause);

// What a lock that was not taken means, in a few words ("locked by another process").
const char* LockMeaning(FileLock lock);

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
