/*
 * Walks a directory tree depth first, handing each entry to the caller's callback before going
 * into it. ListTree opens the top and ListDirectory calls itself for each directory below. All
 * levels share one Listing, whose path buffer is the caller's `failed` and whose error or ended
 * flag stops every level's loop.
 */
#include "platform/tree_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_io.h"

namespace {

struct Listing {
  bool (*visit)(void*, const char*, TreeEntryKind, std::int64_t) = nullptr;
  void* context = nullptr;
  char* path = nullptr;  // the path of the directory in hand, then of each entry in it
  IoError error = kIoNone;
  bool ended = false;
};

TreeEntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TreeEntryKind::kRegular;
  if (S_ISDIR(mode)) return TreeEntryKind::kDirectory;
  if (S_ISLNK(mode)) return TreeEntryKind::kLink;
  return TreeEntryKind::kOther;
}

// Lists the directory open as `directory` (closed here), whose path takes `length` bytes of
// the listing's path.
void ListDirectory(Listing& listing, int directory, std::size_t length) {
  DIR* stream = fdopendir(directory);
  if (stream == nullptr) {
    // Taken before close, which may change errno; a failed fdopendir leaves the descriptor to be
    // closed here.
    listing.error = IoErrorFromErrno(errno);
    close(directory);
    return;
  }
  while (!listing.ended && listing.error == kIoNone) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) listing.error = IoErrorFromErrno(errno);
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::size_t name_length = std::strlen(name);
    // Beneath "msgs" (length 4) a name starts at 5, after the slash; at the top it starts at 0.
    const std::size_t start = length == 0 ? 0 : length + 1;
    if (start + name_length >= kTreePathRoom) {
      listing.error = IoErrorFromErrno(ENAMETOOLONG);
      break;
    }
    if (length != 0) listing.path[length] = '/';
    std::memcpy(listing.path + start, name, name_length + 1);
    struct stat status;
    int result = 0;
    do {
      result = fstatat(dirfd(stream), name, &status, AT_SYMLINK_NOFOLLOW);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      listing.error = IoErrorFromErrno(errno);
      break;
    }
    const TreeEntryKind kind = KindOf(status.st_mode);
    if (!listing.visit(listing.context, listing.path, kind,
                       static_cast<std::int64_t>(status.st_size))) {
      listing.ended = true;
      break;
    }
    if (kind != TreeEntryKind::kDirectory) continue;
    // O_NOFOLLOW makes the open fail if a link has taken the directory's place since fstatat.
    const int below = AboveStandardStreams(
        OpenRetrying(dirfd(stream), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below < 0) {
      listing.error = IoErrorFromErrno(errno);
      break;
    }
    ListDirectory(listing, below, start + name_length);
  }
  // Cuts "msgs/a.sql" back to "msgs"; after a stop the path stays, still naming the entry.
  if (listing.error == kIoNone && !listing.ended) listing.path[length] = '\0';
  closedir(stream);
}

}  // namespace

IoError ListTree(int root,
                 bool (*visit)(void* context, const char* path, TreeEntryKind kind,
                               std::int64_t size),
                 void* context, char (&failed)[kTreePathRoom]) {
  Listing listing;
  listing.visit = visit;
  listing.context = context;
  listing.path = failed;
  failed[0] = '\0';
  // A fresh open has its own read position, and closedir then leaves `root` open.
  const int directory =
      AboveStandardStreams(OpenRetrying(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory < 0) return IoErrorFromErrno(errno);
  ListDirectory(listing, directory, 0);
  // Still kIoNone when `visit` ended the listing.
  return listing.error;
}
