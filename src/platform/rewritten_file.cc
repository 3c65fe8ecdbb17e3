#include "platform/rewritten_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_io.h"

namespace {

SystemFailure FailureOf(int error_number) {
  return {IoErrorFromErrno(error_number), FailureCauseOf(error_number, false)};
}

}  // namespace

RewriteBar RewriteBarOf(const char* path, int descriptor) {
  int refused = 0;
  for (;;) {
    if (faccessat(AT_FDCWD, path, R_OK | W_OK, AT_EACCESS) == 0) break;
    if (errno == EINTR) continue;
    // EPERM may be an immutable mark, which the marks below tell.
    refused = errno;
    break;
  }
  int flags = 0;
  for (;;) {
    if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) break;
    if (errno == EINTR) continue;
    flags = 0;  // ENOTTY, EOPNOTSUPP: no marks kept there
    break;
  }
  if ((flags & FS_IMMUTABLE_FL) != 0) return RewriteBar::kImmutable;
  // The access check cannot see this mark: an open for rewriting meets it, whoever asks.
  if ((flags & FS_APPEND_FL) != 0) return RewriteBar::kAppendOnly;
  return RewriteBarOf(refused);
}

FileLock LockToRewrite(int descriptor) {
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return FileLock::kTaken;
    if (errno != EINTR) return LockOutcomeOf(errno);
  }
}

SystemFailure WriteBackAt(int descriptor, const void* bytes, std::size_t size,
                          std::int64_t offset) {
  const int error = WriteWholeAt(descriptor, bytes, size, static_cast<off_t>(offset));
  return error == 0 ? SystemFailure{} : FailureOf(error);
}

SystemFailure CutTo(int descriptor, std::int64_t size) {
  for (;;) {
    if (ftruncate(descriptor, static_cast<off_t>(size)) == 0) return {};
    if (errno != EINTR) return FailureOf(errno);
  }
}

SystemFailure FlushWritten(int descriptor) {
  for (;;) {
    if (fsync(descriptor) == 0) return {};
    if (errno != EINTR) break;
  }
  // After EIO the kernel may have dropped the pages it could not write: the first failure is
  // the answer, never a second flush.
  if (FlushUnsupported(errno)) return {};
  return FailureOf(errno);
}

SystemFailure SizeOfWritten(int descriptor, std::int64_t& size) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return FailureOf(errno);
  size = static_cast<std::int64_t>(status.st_size);
  return {};
}

void CloseWritten(int descriptor) {
  // Not retried after EINTR: on Linux the descriptor is gone whatever close returned.
  if (descriptor >= 0) close(descriptor);
}
