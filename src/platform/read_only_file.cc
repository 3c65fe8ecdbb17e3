#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/looked_at_file.h"
#include "platform/open_refusal.h"
#include "platform/posix_io.h"

IoError OpenToRead(int directory, const char* path, bool no_links, ReadOnlyFile& file) {
  file = {};
  // Non-blocking, so that a pipe planted under the name (where /proc is not mounted) does not
  // hold the open.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (no_links ? O_NOFOLLOW : 0);
  if (directory == kFromWorkingDirectory) directory = AT_FDCWD;
  // The type first: a device or a pipe is never opened, since some act on a mere open.
  LookedAtFile look = LookAt(directory, path, no_links);
  if (look.error != 0) {
    file.missing = RefusalOf(look.error) == OpenRefusal::kNotThere;
    return IoErrorFromErrno(look.error);
  }
  if (!look.directory && !look.regular) {
    LetGoOf(look);
    return kIoNone;
  }
  int descriptor = OpenLookedAt(look, directory, path, flags | O_NOATIME);
  // O_NOATIME is for the file's owner only: another user reads the file all the same.
  if (descriptor < 0 && errno == EPERM) descriptor = OpenLookedAt(look, directory, path, flags);
  const int open_errno = errno;
  LetGoOf(look);
  if (descriptor < 0) {
    file.missing = RefusalOf(open_errno) == OpenRefusal::kNotThere;
    return IoErrorFromErrno(open_errno);
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    return IoErrorFromErrno(error);
  }
  file.descriptor = descriptor;
  file.size = static_cast<std::int64_t>(status.st_size);
  file.directory = S_ISDIR(status.st_mode);
  file.regular = S_ISREG(status.st_mode);
  return kIoNone;
}

IoError OpenRootDirectory(ReadOnlyFile& root) {
  ReadOnlyFile here;
  if (OpenToRead(kFromWorkingDirectory, ".", false, here) == kIoNone && here.directory) {
    for (;;) {
      ReadOnlyFile parent;
      struct stat here_status;
      struct stat parent_status;
      if (OpenToRead(here.descriptor, "..", false, parent) != kIoNone || !parent.directory ||
          fstat(here.descriptor, &here_status) != 0 ||
          fstat(parent.descriptor, &parent_status) != 0) {
        CloseReadOnly(parent);
        break;
      }
      // Only the root is its own parent.
      const bool top =
          here_status.st_dev == parent_status.st_dev && here_status.st_ino == parent_status.st_ino;
      CloseReadOnly(here);
      here = parent;
      if (top) {
        root = here;
        return kIoNone;
      }
    }
  }
  CloseReadOnly(here);
  return OpenToRead(kFromWorkingDirectory, "/", false, root);
}

bool ReadBytesAt(int descriptor, void* buffer, std::size_t size, std::int64_t offset,
                 const CountedString& name) {
  std::size_t transferred = 0;
  const int error = ReadWholeAt(descriptor, buffer, size, static_cast<off_t>(offset), &transferred);
  if (error != 0) {
    SetIoErrorOn(IoErrorFromErrno(error), name);
    return false;
  }
  if (transferred < size) {
    SetIoErrorOn(kIoShortRead, name);
    return false;
  }
  return true;
}

void KeepAccessTime(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NOATIME);  // EPERM: not ours to ask
}

void CloseReadOnly(ReadOnlyFile& file) {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
}
