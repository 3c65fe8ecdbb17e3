// One line of the system's table of mounts (/proc/self/mountinfo), and the mount id that the
// status of an open descriptor names (/proc/self/fdinfo/N): read as text, nothing looked up.
//
//   ID PARENT MAJOR:MINOR ROOT MOUNT-POINT MOUNT-OPTIONS [TAGS...] - TYPE SOURCE VOLUME-OPTIONS
//
// The mount's own options say whether this one mount is read-only (a bind mount made
// read-only); the volume's options, the last field, whether the file system itself is. Spaces
// in names are written as \040, so the fields split at every space.
#pragma once

#include <cstdint>
#include <string_view>

struct MountLine {
  bool valid = false;  // false: not a line of that shape, and the rest says nothing
  std::uint64_t id = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool mount_read_only = false;   // "ro" first among the mount's options
  bool volume_read_only = false;  // "ro" first among the volume's options
};

MountLine ReadMountLine(std::string_view line);

// Whether an open for writing of a file reached through this mount meets the read-only state
// before the file's append-only mark, once it is known to meet one. The file system's own state
// (or that of a layer below it, as an overlay's upper layer made read-only) is met while the
// open checks the rights, before the mark; a read-only mount of a writable volume only after it.
bool ReadOnlyBeforeMarks(const MountLine& line);

// The mount id in the text of /proc/self/fdinfo/N (its "mnt_id:" line); false when there is
// none.
bool MountIdInFdInfo(std::string_view text, std::uint64_t& id);
