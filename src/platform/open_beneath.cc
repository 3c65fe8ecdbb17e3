#include "platform/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/looked_at_file.h"
#include "platform/posix_io.h"

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Learnt at the first call: a kernel before 5.6, qemu-user, or a seccomp filter that refuses
// the call (E2BIG or EPERM for a call it does not know) leaves the walk one part at a time.
bool without_openat2 = false;

bool StatusAtRetrying(int directory, const char* name, struct stat& status) {
  for (;;) {
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// openat2 for the directory `path` beneath `root`; -1 with errno set, ENOSYS where the call
// cannot be had.
int OpenDirectoryWithOpenat2(int root, const char* path) {
  if (without_openat2) {
    errno = ENOSYS;
    return -1;
  }
  open_how how = {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long descriptor = syscall(SYS_openat2, root, path, &how, sizeof how);
    if (descriptor >= 0) return static_cast<int>(descriptor);
    if (errno == EINTR) continue;
    if (errno == ENOSYS || errno == E2BIG || errno == EPERM) {
      without_openat2 = true;
      errno = ENOSYS;
    }
    return -1;
  }
}

// The same one part at a time, each opened without following a link: -1 with errno set
// (ELOOP for a part that is a symbolic link). `path` is changed on the way and put back.
int OpenDirectoryPartByPart(int root, char* path) {
  int directory = root;
  for (char* part = path; *part != '\0';) {
    char* const end = std::strchr(part, '/');
    if (end != nullptr) *end = '\0';
    int below = OpenRetrying(directory, part, kDirectoryFlags);
    if (below < 0 && errno == ENOTDIR) {
      // O_NOFOLLOW with O_DIRECTORY says ENOTDIR for a link as for a file: which was it?
      struct stat status;
      if (StatusAtRetrying(directory, part, status) && S_ISLNK(status.st_mode)) errno = ELOOP;
      if (errno != ELOOP) errno = ENOTDIR;
    }
    const int saved_errno = errno;
    if (directory != root) close(directory);
    errno = saved_errno;
    if (end != nullptr) *end = '/';
    if (below < 0) return -1;
    directory = below;
    if (end == nullptr) break;
    part = end + 1;
    while (*part == '/') ++part;
  }
  return directory;
}

// Whether `path` holds a part "..", which neither way of opening may take: a name in a backup
// never climbs (tar refuses to unpack one that does), and one part at a time it could only be
// checked against the root by name.
bool HasParentPart(const char* path) {
  for (const char* part = path; *part != '\0';) {
    const char* end = std::strchr(part, '/');
    const std::size_t length =
        end == nullptr ? std::strlen(part) : static_cast<std::size_t>(end - part);
    if (length == 2 && part[0] == '.' && part[1] == '.') return true;
    if (end == nullptr) break;
    part = end + 1;
  }
  return false;
}

void Fail(BeneathFile& file, int error_number) {
  file.refusal = BeneathRefusalOf(error_number);
  if (file.refusal == BeneathRefusal::kNone) file.error = IoErrorFromErrno(error_number);
}

}  // namespace

BeneathFile OpenBeneath(int root, const char* path, BeneathAccess access) {
  BeneathFile file;
  while (*path == '/') ++path;
  if (HasParentPart(path)) {
    file.refusal = BeneathRefusal::kParentPart;
    return file;
  }
  char directory_path[PATH_MAX];
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof directory_path) {
    Fail(file, length == 0 ? ENOENT : ENAMETOOLONG);
    return file;
  }
  std::memcpy(directory_path, path, length + 1);
  char* const last_slash = std::strrchr(directory_path, '/');
  const char* name = path;
  int directory = root;
  if (last_slash != nullptr) {
    *last_slash = '\0';
    name = path + (last_slash - directory_path) + 1;
    directory = OpenDirectoryWithOpenat2(root, directory_path);
    if (directory < 0 && errno == ENOSYS) directory = OpenDirectoryPartByPart(root, directory_path);
    if (directory < 0) {
      Fail(file, errno);
      return file;
    }
  }
  // The type first, by the name with no link followed; then the open, again with none
  // followed, and its type once more: the name may have been changed in between.
  struct stat by_name;
  int error_number = 0;
  if (!StatusAtRetrying(directory, name, by_name)) {
    error_number = errno;
  } else if (S_ISLNK(by_name.st_mode)) {
    error_number = ELOOP;
  } else if (!S_ISREG(by_name.st_mode)) {
    file.refusal = BeneathRefusal::kNotRegular;
  } else {
    // Opened as the very file a look that opens nothing saw, so that no rename since the type
    // was looked at can lead the open to a device.
    LookedAtFile look = LookAt(directory, name, true);
    int descriptor = -1;
    if (!look.regular) {
      if (look.error != 0) {
        error_number = look.error;
      } else {
        file.refusal = BeneathRefusal::kNotRegular;  // changed since its type was looked at
      }
    } else if (access == BeneathAccess::kRead) {
      constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
      descriptor = OpenLookedAt(look, directory, name, kFlags | O_NOATIME);
      // O_NOATIME is for the file's owner only: another user reads the file all the same.
      if (descriptor < 0 && errno == EPERM) {
        descriptor = OpenLookedAt(look, directory, name, kFlags);
      }
      if (descriptor < 0) error_number = errno;
    } else {
      // Blocking, as the run opens a last-read file: a file server's read lease is broken and
      // waited for.
      descriptor = OpenLookedAt(look, directory, name, O_RDWR | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (descriptor < 0) error_number = errno;
    }
    LetGoOf(look);
    struct stat opened;
    if (descriptor < 0) {
      // the open's error, or the refusal, is set
    } else if (fstat(descriptor, &opened) != 0) {
      error_number = errno;
      close(descriptor);
    } else if (!S_ISREG(opened.st_mode) || opened.st_dev != by_name.st_dev ||
               opened.st_ino != by_name.st_ino) {
      file.refusal = BeneathRefusal::kNotRegular;
      close(descriptor);
    } else {
      file.descriptor = descriptor;
      file.size = static_cast<std::int64_t>(opened.st_size);
      file.device = static_cast<std::uint64_t>(opened.st_dev);
      file.inode = static_cast<std::uint64_t>(opened.st_ino);
    }
  }
  if (error_number != 0) Fail(file, error_number);
  if (directory != root) close(directory);
  return file;
}

bool SameFile(int descriptor, int other) {
  struct stat first;
  struct stat second;
  if (fstat(descriptor, &first) != 0 || fstat(other, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
