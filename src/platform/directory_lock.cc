/*
 * Holds a directory open so that a flock on it lasts as long as the descriptor in LockedDirectory.
 * LockDirectory reports a failed open through Fail as the pending error, but a failed lock only as
 * its outcome.
 */
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_io.h"

namespace {

void Fail(LockedDirectory& directory, int error_number) {
  directory.refusal = RefusalOf(error_number);
  SetSystemErrorOn(error_number, directory.name, false);
}

}  // namespace

FileLock LockDirectory(LockedDirectory& directory, bool exclusive) {
  directory.refusal = OpenRefusal::kNone;
  directory.descriptor = -1;
  char path[kCountedStringRoom + 1];
  if (!PathNameOf(directory.name, path)) {
    Fail(directory, EINVAL);
    // Set after Fail, which turns EINVAL into kNone.
    directory.refusal = OpenRefusal::kNulInName;
    return FileLock::kUnavailable;
  }
  const int descriptor =
      AboveStandardStreams(OpenRetrying(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (descriptor < 0) {
    Fail(directory, errno);
    return FileLock::kUnavailable;
  }
  directory.descriptor = descriptor;
  for (;;) {
    // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK, which becomes kHeld.
    if (flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return FileLock::kTaken;
    if (errno != EINTR) break;
  }
  // Read before ReleaseDirectory, whose close may change errno.
  const FileLock outcome = LockOutcomeOf(errno);
  ReleaseDirectory(directory);
  return outcome;
}

void ReleaseDirectory(LockedDirectory& directory) {
  if (directory.descriptor < 0) return;
  // Not retried after EINTR: on Linux the descriptor is gone whatever close returned.
  close(directory.descriptor);
  directory.descriptor = -1;
}
