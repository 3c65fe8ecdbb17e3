#include "platform/resolved_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/io_error.h"

bool ResolvePath(const CountedString& name, char (&resolved)[kResolvedPathRoom]) {
  if (std::memchr(name.characters, '\0', name.length) != nullptr) {
    SetIoErrorOn(IoErrorFromErrno(EINVAL), name);
    return false;
  }
  char path[kCountedStringRoom + 1];
  std::memcpy(path, name.characters, name.length);
  path[name.length] = '\0';
  for (;;) {
    if (realpath(path, resolved) != nullptr) return true;
    if (errno != EINTR) break;
  }
  SetIoErrorOn(IoErrorFromErrno(errno), name);
  return false;
}
