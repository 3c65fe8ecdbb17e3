#include "platform/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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
    const int below = openat(dirfd(stream), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory >= 0) EmptyDirectory(directory);
  rmdir(path);
}
