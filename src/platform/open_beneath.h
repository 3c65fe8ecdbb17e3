// A regular file opened beneath a directory (a backup's root, or "/" for a file named by its
// absolute path), by a relative path that no symbolic link or ".." may bend: whatever the
// directory holds, nothing outside it is opened, and nothing that is not a regular file is
// opened at all. A "." part stays where it is, as in a name relative to the BBS's directory
// ("./msgs/a.sql").
#pragma once

#include <cstdint>

#include "platform/io_error.h"

// How an open of a file beneath a directory (a backup's root) that follows no symbolic link
// ended, when it did not open a regular file.
enum class BeneathRefusal : std::uint8_t {
  kNone,         // opened, or failed for another reason: the error says which
  kNotThere,     // no such file, a part of its path is no directory, or a name too long
  kThroughLink,  // a symbolic link on its path, or the file itself one
  kOutside,      // its path leads out of the directory
  kParentPart,   // a ".." part in its path, which no backup needs
  kNotRegular,   // a directory, device, pipe or socket, which is never opened
};

// The refusal an open beneath a directory that failed with `error_number` means.
BeneathRefusal BeneathRefusalOf(int error_number);

// For reading alone (a saved copy), or for reading and writing (a live file put back).
enum class BeneathAccess : std::uint8_t { kRead, kReadWrite };

struct BeneathFile {
  int descriptor = -1;  // open as asked, when neither below is set
  std::int64_t size = 0;
  std::uint64_t device = 0;  // which file it is, whatever name led there
  std::uint64_t inode = 0;
  BeneathRefusal refusal = BeneathRefusal::kNone;
  IoError error = kIoNone;  // another failure: the open or the status could not be had
};

// Opens `path` beneath the directory open as `root`: with openat2 and RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS and RESOLVE_NO_MAGICLINKS where the kernel has it, else one part at a
// time with O_NOFOLLOW. The file's type is looked at before its open: a device may act on a
// mere open. For reading, reads through the descriptor leave the file's access time as it is
// where this user may ask that. For writing the open blocks where the file asks it to (a file
// server's read lease is broken and waited for), and it is never created or cut.
BeneathFile OpenBeneath(int root, const char* path, BeneathAccess access = BeneathAccess::kRead);

// Whether two open descriptors reach the same file (device and inode); false when either
// cannot be looked at.
bool SameFile(int descriptor, int other);
