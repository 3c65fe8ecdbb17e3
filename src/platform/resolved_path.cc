#include "platform/resolved_path.h"

#include <cerrno>
#include <cstdlib>

#include "platform/io_error.h"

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
  SetIoErrorOn(IoErrorFromErrno(errno), name);
  return false;
}
