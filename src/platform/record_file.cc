#include "platform/record_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/looked_at_file.h"
#include "platform/mount_table.h"
#include "platform/posix_io.h"

namespace {

bool RequireOpen(const RecordFile& file) {
  if (file.is_open) return true;
  SetIoErrorOn(kIoNotOpen, file.name);
  return false;
}

void SetFromErrno(const RecordFile& file, int error_number) {
  SetSystemErrorOn(error_number, file.name, file.read_only);
}

std::int64_t WholeRecordsAt(const RecordFile& file) { return file.position / file.record_size; }

// A flush is asked again only after EINTR, when it has done nothing. After EIO the kernel may
// already have dropped the pages it could not write and marked them clean, so a second call
// could succeed with the data lost: the first failure is the answer.
void Flush(RecordFile& file, int (*flush)(int)) {
  if (!RequireOpen(file)) return;
  for (;;) {
    if (flush(file.descriptor) == 0) return;
    if (errno != EINTR) break;
  }
  // Special and some network file systems keep nothing to flush and say so: the file is as
  // durable there as it can be made.
  if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return;
  SetFromErrno(file, errno);
}

void FailOpen(RecordFile& file, int error_number) {
  file.refusal = RefusalOf(error_number);
  SetFromErrno(file, error_number);
}

int AccessRetrying(const char* path, int mode) {
  for (;;) {
    if (faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// The name as the system takes it, after the rule for a NUL among its characters: false (and
// the open failed) when the name holds one.
bool PathFor(RecordFile& file, std::int32_t record_size, char (&path)[kCountedStringRoom + 1]) {
  file.record_size = record_size;
  file.position = 0;
  file.refusal = OpenRefusal::kNone;
  file.read_only = false;
  // A name holding a NUL would open some other file: no file is opened at all.
  if (PathNameOf(file.name, path)) return true;
  SetFromErrno(file, EINVAL);
  file.refusal = OpenRefusal::kNulInName;
  return false;
}

// The open file's status; false, with the error pending, when it cannot be had.
bool StatusOf(RecordFile& file, struct stat& status) {
  if (!RequireOpen(file)) return false;
  if (fstat(file.descriptor, &status) == 0) return true;
  SetFromErrno(file, errno);
  return false;
}

void TakeDescriptor(RecordFile& file, int descriptor) {
  descriptor = AboveStandardStreams(descriptor);
  if (descriptor < 0) {
    SetFromErrno(file, errno);
    return;
  }
  file.descriptor = descriptor;
  file.is_open = true;
}

// The type behind the name, before any open: true for a regular file, whose identity goes to
// `found`. A directory or any other kind of file fails the open as a refusal, and so does a
// name that reaches nothing.
bool RegularByName(RecordFile& file, const char* path) {
  struct stat status;
  for (;;) {
    if (stat(path, &status) == 0) break;
    if (errno != EINTR) {
      FailOpen(file, errno);
      return false;
    }
  }
  if (S_ISDIR(status.st_mode)) {
    FailOpen(file, EISDIR);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    FailOpen(file, ENXIO);  // refused as kNotRegular
    return false;
  }
  file.found = {static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino), true};
  return true;
}

// What the name reaches now, held for the open: true for a regular file. Anything else fails
// the open as LookUp would, and is never opened.
bool LookAtRegular(RecordFile& file, const char* path, LookedAtFile& look) {
  look = LookAt(AT_FDCWD, path, false);
  if (look.error != 0) {
    FailOpen(file, look.error);
    return false;
  }
  if (look.regular) return true;
  LetGoOf(look);
  FailOpen(file, look.directory ? EISDIR : ENXIO);  // ENXIO: refused as kNotRegular
  return false;
}

// Keeps the descriptor when it reached a regular file too: the name may have changed since its
// type was looked at. A non-blocking mode that the open asked for, so that a pipe put there
// meanwhile could not hold it, is then turned off again.
bool KeepIfRegular(RecordFile& file, int descriptor) {
  TakeDescriptor(file, descriptor);
  if (!file.is_open) return false;
  struct stat status;
  if (!StatusOf(file, status)) {
    CloseFile(file);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    CloseFile(file);
    FailOpen(file, ENXIO);
    return false;
  }
  const int flags = fcntl(file.descriptor, F_GETFL);
  if (flags < 0 || fcntl(file.descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    SetFromErrno(file, errno);
    CloseFile(file);
    return false;
  }
  return true;
}

// The inode's marks that make an open for rewriting fail with EPERM, for root too: immutable
// (which the access check already answered with EPERM) and append-only (which it cannot see).
// A file system that keeps no such marks has none.
OpenRefusal RefusalByMarks(const RecordFile& file, int access_refused) {
  int flags = 0;
  for (;;) {
    if (ioctl(file.descriptor, FS_IOC_GETFLAGS, &flags) == 0) break;
    if (errno != EINTR) return OpenRefusal::kNone;  // ENOTTY, EOPNOTSUPP: no marks kept there
  }
  if ((flags & FS_IMMUTABLE_FL) != 0 && access_refused == EPERM) return OpenRefusal::kImmutable;
  if ((flags & FS_APPEND_FL) == 0) return OpenRefusal::kNone;
  // On a volume that is itself read-only (an overlay without an upper layer among them) the
  // open meets that before the mark, and falls back to reading; through a read-only mount of a
  // writable volume it meets the mark first.
  if (file.read_only && ReadOnlyBeforeMarksAt(file.descriptor, file.found.device)) {
    return OpenRefusal::kNone;
  }
  return OpenRefusal::kAppendOnly;
}

FileLock Lock(RecordFile& file, int kind) {
  if (!RequireOpen(file)) return FileLock::kUnavailable;
  for (;;) {
    if (flock(file.descriptor, kind | LOCK_NB) == 0) return FileLock::kTaken;
    if (errno != EINTR) return LockOutcomeOf(errno);
  }
}

}  // namespace

void BindName(RecordFile& file, const CountedString& name) {
  file.name = name;
  file.is_open = false;
  file.descriptor = -1;
  file.position = 0;
}

void LookUp(RecordFile& file, std::int32_t record_size) {
  char path[kCountedStringRoom + 1];
  file.found = {};
  if (!PathFor(file, record_size, path)) return;
  RegularByName(file, path);
}

void OpenLookedUp(RecordFile& file) {
  char path[kCountedStringRoom + 1];
  if (!PathNameOf(file.name, path)) return;  // LookUp refused it already
  LookedAtFile look;
  if (!LookAtRegular(file, path, look)) return;
  const int common = O_CLOEXEC | O_NOCTTY;
  // A blocking open: a file server's read lease on the file (Samba's oplock, the NFS server's
  // delegation) is broken and waited for, as the kernel means it to be, where a non-blocking
  // open would fail at once with EAGAIN. A pipe put in the name's place (without /proc only)
  // does not hold this open: Linux opens a pipe for reading and writing at once.
  int descriptor = OpenLookedAt(look, AT_FDCWD, path, O_RDWR | common);
  if (descriptor < 0 && errno == EROFS) {
    // No lease can stand against a reader on a read-only file system, and a pipe put there
    // meanwhile would hold an open for reading alone: this one stays non-blocking.
    file.read_only = true;
    descriptor = OpenLookedAt(look, AT_FDCWD, path, O_RDONLY | O_NONBLOCK | common);
  }
  const int saved_errno = errno;
  LetGoOf(look);
  if (descriptor < 0) {
    FailOpen(file, saved_errno);
    return;
  }
  KeepIfRegular(file, descriptor);
}

void LookLookedUp(RecordFile& file) {
  char path[kCountedStringRoom + 1];
  if (!PathNameOf(file.name, path)) return;
  LookedAtFile look;
  if (!LookAtRegular(file, path, look)) return;
  // The rights OpenExisting asks for, and its fallback to reading on a read-only file system.
  int refused = AccessRetrying(path, R_OK | W_OK);
  if (refused == EROFS) {
    file.read_only = true;
    refused = AccessRetrying(path, R_OK);
  }
  // EPERM may be an immutable file, which its marks tell once it is open for reading.
  if (refused != 0 && refused != EPERM) {
    LetGoOf(look);
    FailOpen(file, refused);
    return;
  }
  const int descriptor =
      OpenLookedAt(look, AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int saved_errno = errno;
  LetGoOf(look);
  if (descriptor < 0) {
    FailOpen(file, refused != 0 ? refused : saved_errno);
    return;
  }
  if (!KeepIfRegular(file, descriptor)) return;
  const OpenRefusal marked = RefusalByMarks(file, refused);
  if (refused == 0 && marked == OpenRefusal::kNone) return;
  CloseFile(file);
  FailOpen(file, EPERM);
  if (marked != OpenRefusal::kNone) file.refusal = marked;
}

void OpenExisting(RecordFile& file, std::int32_t record_size) {
  LookUp(file, record_size);
  if (file.found.regular) OpenLookedUp(file);
}

void OpenToLook(RecordFile& file, std::int32_t record_size) {
  // The type first: an open for writing refuses a directory before it looks at the rights.
  LookUp(file, record_size);
  if (file.found.regular) LookLookedUp(file);
}

IoError FirstWriteErrorOf(const RecordFile& file) {
  return file.read_only ? IoErrorFromErrno(EBADF) : kIoNone;
}

void SetFirstWriteErrorOn(const RecordFile& file, const CountedString& name) {
  if (file.read_only) SetSystemErrorOn(EBADF, name, true);
}

bool OwnerOf(RecordFile& file, std::uint32_t& owner) {
  struct stat status;
  if (!StatusOf(file, status)) return false;
  owner = static_cast<std::uint32_t>(status.st_uid);
  return true;
}

FileIdentity IdentityOf(RecordFile& file) {
  struct stat status;
  if (!StatusOf(file, status)) return {};
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          S_ISREG(status.st_mode)};
}

std::int64_t ByteCount(RecordFile& file) {
  struct stat status;
  if (!StatusOf(file, status)) return 0;
  return static_cast<std::int64_t>(status.st_size);
}

void ReadRecord(RecordFile& file, void* buffer) {
  if (!RequireOpen(file)) return;
  std::size_t transferred = 0;
  const int error = ReadWholeAt(file.descriptor, buffer, static_cast<std::size_t>(file.record_size),
                                static_cast<off_t>(file.position), &transferred);
  file.position += static_cast<std::int64_t>(transferred);
  if (error != 0) {
    SetFromErrno(file, error);
  } else if (transferred < static_cast<std::size_t>(file.record_size)) {
    SetIoErrorOn(kIoShortRead, file.name);
  }
}

void WriteRecord(RecordFile& file, const void* buffer) {
  if (!RequireOpen(file)) return;
  const int error =
      WriteWholeAt(file.descriptor, buffer, static_cast<std::size_t>(file.record_size),
                   static_cast<off_t>(file.position));
  if (error != 0) {
    SetFromErrno(file, error);
    return;
  }
  file.position += file.record_size;
}

std::int64_t RecordCount(RecordFile& file) { return ByteCount(file) / file.record_size; }

void SeekRecord(RecordFile& file, std::int64_t record) {
  file.position = record * file.record_size;
}

bool AtEnd(RecordFile& file) {
  if (!RequireOpen(file)) return true;
  const std::int64_t count = RecordCount(file);
  return WholeRecordsAt(file) >= count;
}

void TruncateHere(RecordFile& file) {
  if (!RequireOpen(file)) return;
  const off_t length = static_cast<off_t>(WholeRecordsAt(file) * file.record_size);
  for (;;) {
    if (ftruncate(file.descriptor, length) == 0) return;
    if (errno != EINTR) break;
  }
  SetFromErrno(file, errno);
}

void FlushData(RecordFile& file) { Flush(file, fdatasync); }

void FlushFile(RecordFile& file) { Flush(file, fsync); }

FileLock LockExclusive(RecordFile& file) { return Lock(file, LOCK_EX); }

FileLock LockShared(RecordFile& file) { return Lock(file, LOCK_SH); }

void CloseFile(RecordFile& file) {
  if (!file.is_open) return;
  // Not retried after EINTR: on Linux the descriptor is gone whatever close returned.
  close(file.descriptor);
  file.is_open = false;
  file.descriptor = -1;
}
