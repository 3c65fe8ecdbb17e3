/*
 * Makes new files by exclusive creation and knows each one again by the device and inode recorded
 * then, which are compared before a file is reopened or removed by name. A CreatedFile carries
 * this state between calls: CreateExclusively or CreateBeside fills it, FlushCreated and
 * CloseCreated use its writing descriptor, and RemoveCreated or KeepCreated lets it go. Its path
 * is resolved from the directory descriptor, so a later change of working directory does not
 * matter. PlaceCreated needs the two names CreateBeside leaves.
 */
#include "platform/created_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix_io.h"

namespace {

// An inode number is unique only within one file system, so the device must match too.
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
  // O_PATH is enough for a starting point of the *at calls, and needs no read permission on the
  // directory.
  file.directory =
      AboveStandardStreams(OpenRetrying(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (file.directory < 0) return IoErrorFromErrno(errno);
  int descriptor =
      OpenRetrying(file.directory, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    // Saved first, because the close in CloseQuietly may change errno.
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

// The check uses fstat on the opened descriptor, not on the name, so the file compared is the very
// one handed back. A symbolic link at the name already fails the open, through O_NOFOLLOW.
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

// A second call finds -1 and gives kIoNone.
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
  // A creation that failed left `directory` at -1, so nothing is looked up and the result is
  // false.
  if (file.directory >= 0 && file.path != nullptr &&
      fstatat(file.directory, file.path, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      IsTheFileMade(file, status)) {
    removed = unlinkat(file.directory, file.path, 0) == 0;
  }
  CloseQuietly(file.descriptor);
  CloseQuietly(file.directory);
  return removed;
}

// An error from this close is dropped; CloseCreated is the call that reports one.
void KeepCreated(CreatedFile& file) {
  CloseQuietly(file.descriptor);
  CloseQuietly(file.directory);
}

IoError LookForName(const char* path, bool& taken) {
  struct stat status;
  taken = false;
  if (fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    taken = true;
    return kIoNone;
  }
  // Only ENOENT proves the name free. Any other error leaves `taken` false as well, so the
  // returned error must be looked at first.
  if (errno == ENOENT) return kIoNone;
  return IoErrorFromErrno(errno);
}

IoError CreateBeside(const char* path, CreatedFile& file) {
  // Under the pid and a count, a name that a second creation of this process, or one of another
  // live process, never takes; a leftover of a killed one is passed by.
  const long pid = static_cast<long>(getpid());
  for (int attempt = 0;; ++attempt) {
    char name[sizeof file.own_name];
    const int length = std::snprintf(name, sizeof name, "%s.partial-%ld-%d", path, pid, attempt);
    // snprintf returns the full length it wanted; a cut name would be a different name.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
      return IoErrorFromErrno(ENAMETOOLONG);
    }
    const IoError error = CreateExclusively(name, file);
    // Attempts run from 0 to 1000: for "a.dat" and pid 812, "a.dat.partial-812-0" comes first,
    // then "a.dat.partial-812-1". An error other than a taken name ends the search at once.
    if (error != kIoNone && file.name_taken && attempt < 1000) continue;
    // CreateExclusively left `path` pointing at the local `name`, which ends with this call. It
    // now points into `file` itself, so a copy of the struct would still refer to the original's
    // buffer.
    std::memcpy(file.own_name, name, sizeof name);
    file.path = file.own_name;
    file.final_path = path;
    file.name_taken = false;  // the own name's: `path` is untouched
    return error;
  }
}

namespace {

// The directory that holds `path`, relative to `directory`, opened to be flushed.
int OpenContainingDirectory(int directory, const char* path) {
  // "d/f" gives "d", "/f" gives "/", and a plain "f" gives ".".
  const char* const slash = std::strrchr(path, '/');
  char parent[PATH_MAX];
  if (slash == nullptr) {
    std::snprintf(parent, sizeof parent, ".");
  } else if (slash == path) {
    std::snprintf(parent, sizeof parent, "/");
  } else {
    std::snprintf(parent, sizeof parent, "%.*s", static_cast<int>(slash - path), path);
  }
  // Opened for reading, not with O_PATH, because fsync refuses an O_PATH descriptor.
  return OpenRetrying(directory, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

IoError PlaceCreated(CreatedFile& file) {
  int placed =
      renameat2(file.directory, file.own_name, file.directory, file.final_path, RENAME_NOREPLACE);
  if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No such rename here: a second name that a link never takes over an existing one, then
    // the own name goes.
    placed = linkat(file.directory, file.own_name, file.directory, file.final_path, 0);
    if (placed == 0) unlinkat(file.directory, file.own_name, 0);
  }
  if (placed != 0) {
    const int error_number = errno;
    file.name_taken = NameTaken(error_number);
    return IoErrorFromErrno(error_number);
  }
  // The file has its final name from here on: an error below concerns only the directory's flush,
  // and RemoveCreated would now remove the final name.
  file.path = file.final_path;
  const int parent = AboveStandardStreams(OpenContainingDirectory(file.directory, file.path));
  if (parent < 0) return IoErrorFromErrno(errno);
  IoError error = kIoNone;
  for (;;) {
    if (fsync(parent) == 0) break;
    if (errno == EINTR) continue;
    if (!FlushUnsupported(errno)) error = IoErrorFromErrno(errno);
    break;
  }
  close(parent);
  return error;
}
