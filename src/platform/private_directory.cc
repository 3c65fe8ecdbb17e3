#include "platform/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Opens a directory of the tree to empty it, and makes it this user's to change: a directory
// unpacked without write permission (0555) could not be emptied, nor one without read
// permission listed. The mode goes by the descriptor, or for a directory that cannot be opened
// by its name with no link followed. -1 when it cannot be had.
int OpenToEmpty(int parent, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int directory = openat(parent, name, kFlags);
  if (directory < 0 && errno == EACCES &&
      fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0) {
    directory = openat(parent, name, kFlags);
  }
  if (directory >= 0) fchmod(directory, S_IRWXU);
  return directory;
}

// Empties the directory open as `directory` (which this call closes), depth first. Every
// entry is reached relative to its parent's descriptor, so a link planted meanwhile cannot
// lead the removal out of the tree.
void EmptyDirectory(int directory) {
  DIR* stream = fdopendir(directory);
  if (stream == nullptr) {
    close(directory);
    return;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (unlinkat(dirfd(stream), name, 0) == 0 || errno != EISDIR) continue;
    const int below = OpenToEmpty(dirfd(stream), name);
    if (below < 0) continue;
    EmptyDirectory(below);
    unlinkat(dirfd(stream), name, AT_REMOVEDIR);
  }
  closedir(stream);
}

}  // namespace

IoError MakePrivateDirectory(char (&path)[kPrivateDirectoryRoom]) {
  const char* parent = std::getenv("TMPDIR");
  if (parent == nullptr || parent[0] != '/') parent = "/tmp";
  const int length = std::snprintf(path, sizeof path, "%s/tolvanex-check.XXXXXX", parent);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return IoErrorFromErrno(ENAMETOOLONG);
  }
  // mkdtemp makes it with mode 0700 whatever the umask.
  if (mkdtemp(path) == nullptr) return IoErrorFromErrno(errno);
  return kIoNone;
}

void RemoveDirectoryTree(const char* path) {
  const int directory = OpenToEmpty(AT_FDCWD, path);
  if (directory >= 0) EmptyDirectory(directory);
  rmdir(path);
}
