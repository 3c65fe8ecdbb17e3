#include "platform/record_look.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/looked_at_file.h"
#include "platform/mount_table.h"
#include "platform/record_file_steps.h"
#include "platform/record_open.h"

namespace {

int AccessRetrying(const char* path, int mode) {
  for (;;) {
    if (faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// The inode's marks that make an open for rewriting fail with EPERM, for root too: immutable
// (which the access check already answered with EPERM) and append-only (which it cannot see).
// A file system that keeps no such marks has none.
OpenRefusal RefusalByMarks(const RecordFile& file, int access_refused) {
  int flags = 0;
  for (;;) {
    if (ioctl(file.descriptor, FS_IOC_GETFLAGS, &flags) == 0) break;
    if (errno != EINTR) return OpenRefusal::kNone;  // ENOTTY, EOPNOTSUPP: no marks kept there
  }
  if ((flags & FS_IMMUTABLE_FL) != 0 && access_refused == EPERM) return OpenRefusal::kImmutable;
  if ((flags & FS_APPEND_FL) == 0) return OpenRefusal::kNone;
  // On a volume that is itself read-only (an overlay without an upper layer among them) the
  // open meets that before the mark, and falls back to reading; through a read-only mount of a
  // writable volume it meets the mark first.
  if (file.read_only && ReadOnlyBeforeMarksAt(file.descriptor, file.found.device)) {
    return OpenRefusal::kNone;
  }
  return OpenRefusal::kAppendOnly;
}

}  // namespace

void LookLookedUp(RecordFile& file) {
  char path[kCountedStringRoom + 1];
  if (!PathNameOf(file.name, path)) return;
  LookedAtFile look;
  if (!LookAtRegular(file, path, look)) return;
  // The rights OpenExisting asks for, and its fallback to reading on a read-only file system.
  int refused = AccessRetrying(path, R_OK | W_OK);
  if (refused == EROFS) {
    file.read_only = true;
    refused = AccessRetrying(path, R_OK);
  }
  // EPERM may be an immutable file, which its marks tell once it is open for reading.
  if (refused != 0 && refused != EPERM) {
    LetGoOf(look);
    FailOpen(file, refused);
    return;
  }
  const int descriptor =
      OpenLookedAt(look, AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int saved_errno = errno;
  LetGoOf(look);
  if (descriptor < 0) {
    FailOpen(file, refused != 0 ? refused : saved_errno);
    return;
  }
  if (!KeepIfRegular(file, descriptor)) return;
  const OpenRefusal marked = RefusalByMarks(file, refused);
  if (refused == 0 && marked == OpenRefusal::kNone) return;
  CloseFile(file);
  FailOpen(file, EPERM);
  if (marked != OpenRefusal::kNone) file.refusal = marked;
}

void OpenToLook(RecordFile& file, std::int32_t record_size) {
  // The type first: an open for writing refuses a directory before it looks at the rights.
  LookUp(file, record_size);
  if (file.found.regular) LookLookedUp(file);
}
