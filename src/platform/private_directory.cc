#include "platform/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix_io.h"
#include "platform/program_output.h"
#include "platform/termination_signals.h"

namespace {

struct DirectoryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

// Opens a directory of the tree to empty it, and makes it this user's to change: a directory
// unpacked without write permission (0555) could not be emptied, nor one without read
// permission listed. The mode goes by the descriptor, or for a directory that cannot be opened
// by its name with no link followed. -1 when it cannot be had.
int OpenToEmpty(int parent, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int directory = AboveStandardStreams(OpenRetrying(parent, name, kFlags));
  if (directory < 0 && errno == EACCES &&
      fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0) {
    directory = AboveStandardStreams(OpenRetrying(parent, name, kFlags));
  }
  if (directory >= 0) fchmod(directory, S_IRWXU);
  return directory;
}

bool IdentityOf(int directory, DirectoryIdentity& identity) {
  struct stat status;
  if (fstat(directory, &status) != 0) return false;
  identity = {status.st_dev, status.st_ino};
  return true;
}

// The directories that kept something after a pass of their own, so that their parents pass
// them by rather than go down into them again. Past this many the removal gives up.
constexpr int kMostKeptDirectories = 64;

struct Removal {
  DirectoryIdentity kept[kMostKeptDirectories];
  int kept_count = 0;
  int first_error = 0;  // errno of the first thing that could not be removed or opened

  void Failed(int error_number) {
    if (first_error == 0) first_error = error_number;
  }
  bool Kept(const DirectoryIdentity& identity) const {
    for (int i = 0; i < kept_count; ++i) {
      if (kept[i] == identity) return true;
    }
    return false;
  }
};

// One pass over the directory open as `stream`: every entry that can go without going down
// goes. The descriptor of a directory below that still holds something, opened to be emptied,
// or -1 when none is left; `kept_something` when an entry could be neither removed nor entered.
int RemoveWhatCanGo(DIR* stream, Removal& removal, bool& kept_something) {
  const int directory = dirfd(stream);
  DirectoryIdentity here;
  if (!IdentityOf(directory, here)) {
    removal.Failed(errno);
    kept_something = true;
    return -1;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) {
        removal.Failed(errno);
        kept_something = true;
      }
      return -1;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (unlinkat(directory, name, 0) == 0) continue;
    if (errno == EISDIR && unlinkat(directory, name, AT_REMOVEDIR) == 0) continue;
    if (errno != ENOTEMPTY && errno != EEXIST) {
      removal.Failed(errno);
      kept_something = true;
      continue;
    }
    const int below = OpenToEmpty(directory, name);
    DirectoryIdentity identity;
    // Never into another volume mounted below (its removal fails with EBUSY before this).
    if (below >= 0 && IdentityOf(below, identity) && identity.device == here.device &&
        !removal.Kept(identity)) {
      return below;
    }
    if (below < 0) removal.Failed(errno);
    if (below >= 0) close(below);
    kept_something = true;
  }
}

// Empties the directory open as `top` (which this call closes), depth first, with no more than
// two descriptors open at any depth: it goes down into one directory at a time, letting the one
// above go, and back up through "..", where the directory just emptied is removed with the
// parent's next pass. Every entry is reached relative to its parent's descriptor, so a link
// planted meanwhile cannot lead the removal out of the tree; nothing above the top is entered.
int EmptyDirectory(int top) {
  Removal removal;
  DirectoryIdentity top_identity;
  if (!IdentityOf(top, top_identity)) {
    const int error = errno;
    close(top);
    return error;
  }
  int directory = top;
  for (;;) {
    DIR* stream = fdopendir(directory);
    if (stream == nullptr) {
      removal.Failed(errno);
      close(directory);
      break;
    }
    bool kept_something = false;
    const int below = RemoveWhatCanGo(stream, removal, kept_something);
    if (below >= 0) {
      closedir(stream);
      directory = below;
      continue;
    }
    DirectoryIdentity identity;
    const bool known = IdentityOf(dirfd(stream), identity);
    if (!known || identity == top_identity) {
      closedir(stream);
      break;
    }
    if (kept_something) {
      if (removal.kept_count == kMostKeptDirectories) {
        closedir(stream);
        break;
      }
      removal.kept[removal.kept_count++] = identity;
    }
    directory =
        AboveStandardStreams(OpenRetrying(dirfd(stream), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    closedir(stream);
    if (directory < 0) {
      removal.Failed(errno);
      break;
    }
  }
  return removal.first_error;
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

int RemoveDirectoryTree(const char* path) {
  int error = 0;
  const int directory = OpenToEmpty(AT_FDCWD, path);
  if (directory >= 0) {
    error = EmptyDirectory(directory);
  } else if (errno != ENOENT) {
    error = errno;
  }
  if (rmdir(path) == 0 || errno == ENOENT) return 0;
  return error != 0 ? error : errno;
}

void RemovePrivateDirectory(char (&path)[kPrivateDirectoryRoom]) {
  if (path[0] == '\0') return;
  const int error = RemoveDirectoryTree(path);
  if (error != 0) {
    const IoError number = IoErrorFromErrno(error);
    const char* cause = FailureCauseWords(FailureCauseOf(error, false));
    OutputLine line;
    AppendVisible(line, std::string_view(path));
    Append(line, ": cannot be removed: ");
    Append(line, cause != nullptr ? cause : IoErrorMeaning(number));
    Append(line, " (error ");
    AppendNumber(line, number);
    Append(line, "); remove it by hand");
    WriteToErrors(line);
    EndWithAFault(number);
  }
  path[0] = '\0';
}
