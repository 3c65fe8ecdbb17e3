#include "platform/resolved_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/io_error.h"

namespace {

bool LinkStatus(const char* path, bool& is_link) {
  struct stat status;
  for (;;) {
    if (lstat(path, &status) == 0) break;
    if (errno != EINTR) return false;
  }
  is_link = S_ISLNK(status.st_mode);
  return true;
}

// The relative name with the symbolic links of its last part followed, each target taken from
// the link's directory, until it names a file that is no link: what a backup must name, since
// it keeps a link as a link. The directories before the last part stay as they are written.
// False, with errno set, when the chain cannot be followed within the room.
bool FollowLastLinks(const char* path, char (&resolved)[kResolvedPathRoom]) {
  std::memcpy(resolved, path, std::strlen(path) + 1);
  for (int hops = 0; hops < 40; ++hops) {  // as many as the kernel follows
    bool is_link = false;
    if (!LinkStatus(resolved, is_link)) return false;
    if (!is_link) return true;
    char target[kResolvedPathRoom];
    const ssize_t got = readlink(resolved, target, sizeof target - 1);
    if (got < 0) return false;
    const auto target_length = static_cast<std::size_t>(got);
    target[target_length] = '\0';
    // An absolute target has a name of its own, unless that too is too long.
    if (target[0] == '/') return realpath(target, resolved) != nullptr;
    const char* slash = std::strrchr(resolved, '/');
    const std::size_t kept = slash == nullptr ? 0 : static_cast<std::size_t>(slash - resolved) + 1;
    if (kept + target_length + 1 > kResolvedPathRoom) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(resolved + kept, target, target_length + 1);
  }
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
  // No absolute name reaches the working directory: too long for the system (ENAMETOOLONG), or,
  // where getcwd is emulated (qemu-user), said to be gone (ENOENT) although the relative name
  // still reaches the file.
  const bool no_absolute_name = errno == ENAMETOOLONG || errno == ENOENT;
  if (no_absolute_name && path[0] != '/' && FollowLastLinks(path, resolved)) return true;
  SetIoErrorOn(IoErrorFromErrno(errno), name);
  return false;
}
