#include "platform/resolved_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/io_error.h"

namespace {

// True when the name, taken from the working directory, reaches a file that is no symbolic
// link; otherwise the error (of lstat, or ELOOP for a link) is left in errno.
bool NamesNoLink(const char* path) {
  struct stat status;
  for (;;) {
    if (lstat(path, &status) == 0) break;
    if (errno != EINTR) return false;
  }
  if (!S_ISLNK(status.st_mode)) return true;
  errno = ELOOP;
  return false;
}

}  // namespace

bool ResolvePath(const CountedString& name, char (&resolved)[kResolvedPathRoom]) {
  char path[kCountedStringRoom + 1];
  if (!PathNameOf(name, path)) {
    SetIoErrorOn(IoErrorFromErrno(EINVAL), name);
    return false;
  }
  for (;;) {
    if (realpath(path, resolved) != nullptr) return true;
    if (errno != EINTR) break;
  }
  int error_number = errno;
  if (error_number == ENAMETOOLONG && path[0] != '/') {
    if (NamesNoLink(path)) {
      std::memcpy(resolved, path, std::strlen(path) + 1);
      return true;
    }
    error_number = errno == ELOOP ? ENAMETOOLONG : errno;
  }
  SetIoErrorOn(IoErrorFromErrno(error_number), name);
  return false;
}
