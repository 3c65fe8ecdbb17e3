#include "platform/created_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_io.h"

namespace {

bool IsTheFileMade(const CreatedFile& file, const struct stat& status) {
  return static_cast<std::uint64_t>(status.st_dev) == file.device &&
         static_cast<std::uint64_t>(status.st_ino) == file.inode;
}

void CloseQuietly(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

}  // namespace

IoError CreateExclusively(const char* path, CreatedFile& file) {
  file = {};
  file.path = path;
  file.directory =
      AboveStandardStreams(OpenRetrying(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (file.directory < 0) return IoErrorFromErrno(errno);
  int descriptor =
      OpenRetrying(file.directory, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    const int error_number = errno;
    file.name_taken = NameTaken(error_number);
    CloseQuietly(file.directory);
    return IoErrorFromErrno(error_number);
  }
  descriptor = AboveStandardStreams(descriptor);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    // Made a moment ago, exclusively: ours to remove, though it cannot be known again.
    const int error_number = errno;
    unlinkat(file.directory, path, 0);
    if (descriptor >= 0) close(descriptor);
    CloseQuietly(file.directory);
    return IoErrorFromErrno(error_number);
  }
  file.descriptor = descriptor;
  file.device = static_cast<std::uint64_t>(status.st_dev);
  file.inode = static_cast<std::uint64_t>(status.st_ino);
  return kIoNone;
}

int ReopenToRead(const CreatedFile& file, IoError& error) {
  const int descriptor = AboveStandardStreams(
      OpenRetrying(file.directory, file.path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    error = IoErrorFromErrno(errno);
    if (descriptor >= 0) close(descriptor);
    return -1;
  }
  if (!IsTheFileMade(file, status)) {
    error = IoErrorFromErrno(EXDEV);
    close(descriptor);
    return -1;
  }
  error = kIoNone;
  return descriptor;
}

IoError FlushCreated(const CreatedFile& file) {
  for (;;) {
    if (fsync(file.descriptor) == 0) return kIoNone;
    if (errno != EINTR) break;
  }
  if (FlushUnsupported(errno)) return kIoNone;
  return IoErrorFromErrno(errno);
}

IoError CloseCreated(CreatedFile& file) {
  if (file.descriptor < 0) return kIoNone;
  // Not retried: Linux has let the descriptor go whatever close says.
  const int closed = close(file.descriptor);
  file.descriptor = -1;
  return closed == 0 || errno == EINTR ? kIoNone : IoErrorFromErrno(errno);
}

bool RemoveCreated(CreatedFile& file) {
  bool removed = false;
  struct stat status;
  if (file.directory >= 0 && file.path != nullptr &&
      fstatat(file.directory, file.path, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      IsTheFileMade(file, status)) {
    removed = unlinkat(file.directory, file.path, 0) == 0;
  }
  CloseQuietly(file.descriptor);
  CloseQuietly(file.directory);
  return removed;
}

void KeepCreated(CreatedFile& file) {
  CloseQuietly(file.descriptor);
  CloseQuietly(file.directory);
}
