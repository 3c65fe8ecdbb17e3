#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/mount_line.h"
#include "platform/posix_io.h"

namespace {

// The mount id statx gives, or 0 for none: ENOSYS (a kernel before statx), EINVAL, an id it
// does not know (STATX_MNT_ID missing from the answer) or any other failure. qemu-user answers
// with the flag set and the id left 0: that too is taken as none, and /proc asked instead.
std::uint64_t MountIdByStatx(int descriptor) {
  struct statx status;
  for (;;) {
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) == 0) break;
    if (errno != EINTR) return 0;
  }
  return (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
}

// The mount id the descriptor's status under /proc names; false when it cannot be had.
bool MountIdByFdInfo(int descriptor, std::uint64_t& id) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", descriptor);
  const int info = OpenRetrying(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (info < 0) return false;
  // A few short lines for a regular file; the id is among the first.
  char text[1024];
  std::size_t held = 0;
  for (ssize_t got;
       held < sizeof text && (got = ReadSome(info, text + held, sizeof text - held)) > 0;) {
    held += static_cast<std::size_t>(got);
  }
  close(info);
  return MountIdInFdInfo({text, held}, id);
}

// What the lines of the table say, gathered in one pass.
struct MountSearch {
  bool by_id = false;
  std::uint64_t id = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool id_found = false;
  bool id_says_before_marks = false;
  bool device_volume_read_only = false;
};

void Consider(MountSearch& search, std::string_view text) {
  const MountLine line = ReadMountLine(text);
  if (!line.valid) return;
  if (search.by_id && line.id == search.id) {
    search.id_found = true;
    search.id_says_before_marks = ReadOnlyBeforeMarks(line);
  }
  if (line.major == search.major && line.minor == search.minor && line.volume_read_only) {
    search.device_volume_read_only = true;
  }
}

// Every line of /proc/self/mountinfo into `search`, through a fixed buffer; a line longer than
// it is passed over. False when the table cannot be read.
bool SearchMountTable(MountSearch& search) {
  const int table = OpenRetrying(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (table < 0) return false;
  static char buffer[16384];
  std::size_t held = 0;
  bool skipping = false;
  for (;;) {
    const ssize_t got = ReadSome(table, buffer + held, sizeof buffer - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    std::size_t start = 0;
    for (std::size_t end;
         (end = std::string_view(buffer, held).find('\n', start)) != std::string_view::npos;
         start = end + 1) {
      if (!skipping) Consider(search, {buffer + start, end - start});
      skipping = false;
    }
    if (start == 0 && held == sizeof buffer) {
      skipping = true;  // a line that does not fit: drop what there is of it
      held = 0;
    } else {
      std::memmove(buffer, buffer + start, held - start);
      held -= start;
    }
  }
  close(table);
  return true;
}

}  // namespace

bool ReadOnlyBeforeMarksAt(int descriptor, std::uint64_t device) {
  MountSearch search;
  search.id = MountIdByStatx(descriptor);
  search.by_id = search.id != 0 || MountIdByFdInfo(descriptor, search.id);
  search.major = major(device);
  search.minor = minor(device);
  if (!SearchMountTable(search)) return false;
  // The mount the file was reached through, when it is in the table; it may not be, should it
  // have gone meanwhile.
  if (search.id_found) return search.id_says_before_marks;
  return search.device_volume_read_only;
}
