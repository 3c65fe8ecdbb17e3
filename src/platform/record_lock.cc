/*
 * Turns one flock call on the open descriptor into a FileLock outcome.
 */
#include "platform/record_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/record_file_steps.h"

namespace {

FileLock Lock(RecordFile& file, int kind) {
  if (!RequireOpen(file)) return FileLock::kUnavailable;
  for (;;) {
    if (flock(file.descriptor, kind | LOCK_NB) == 0) return FileLock::kTaken;
    // With LOCK_NB a conflicting lock fails at once with EWOULDBLOCK, so only a signal repeats the
    // loop.
    if (errno != EINTR) return LockOutcomeOf(errno);
  }
}

}  // namespace

FileLock LockExclusive(RecordFile& file) { return Lock(file, LOCK_EX); }

FileLock LockShared(RecordFile& file) { return Lock(file, LOCK_SH); }
