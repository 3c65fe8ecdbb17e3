#include "platform/record_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/looked_at_file.h"
#include "platform/record_file_steps.h"

namespace {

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

}  // namespace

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

void OpenExisting(RecordFile& file, std::int32_t record_size) {
  LookUp(file, record_size);
  if (file.found.regular) OpenLookedUp(file);
}
