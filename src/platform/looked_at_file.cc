#include "platform/looked_at_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix_io.h"

namespace {

// Learnt once: whether /proc/self/fd is the kernel's own, whose entries reopen the files they
// name. A plain directory there (a chroot's /proc not mounted, or anything a user put there)
// could hold a link to any file.
bool ReopensThroughProc() {
  static int known = -1;
  if (known < 0) {
    struct statfs status;
    int result;
    do {
      result = statfs("/proc/self/fd", &status);
    } while (result != 0 && errno == EINTR);
    known = result == 0 && status.f_type == PROC_SUPER_MAGIC ? 1 : 0;
  }
  return known == 1;
}

}  // namespace

LookedAtFile LookAt(int directory, const char* path, bool no_links) {
  LookedAtFile look;
  const int descriptor = AboveStandardStreams(
      OpenRetrying(directory, path, O_PATH | O_CLOEXEC | (no_links ? O_NOFOLLOW : 0)));
  if (descriptor < 0) {
    look.error = errno;
    return look;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    look.error = errno;
    close(descriptor);
    return look;
  }
  look.descriptor = descriptor;
  look.regular = S_ISREG(status.st_mode);
  look.directory = S_ISDIR(status.st_mode);
  return look;
}

int OpenLookedAt(const LookedAtFile& look, int directory, const char* path, int flags) {
  if (!ReopensThroughProc()) return AboveStandardStreams(OpenRetrying(directory, path, flags));
  char reopened[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
  std::snprintf(reopened, sizeof reopened, "/proc/self/fd/%d", look.descriptor);
  // The entry is a link by nature: O_NOFOLLOW would refuse it.
  return AboveStandardStreams(OpenRetrying(AT_FDCWD, reopened, flags & ~O_NOFOLLOW));
}

void LetGoOf(LookedAtFile& look) {
  if (look.descriptor >= 0) close(look.descriptor);
  look.descriptor = -1;
}
