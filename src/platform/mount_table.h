// What the system's table of mounts says about the mount an open file was reached through, for
// what the file's own status cannot tell: whether the read-only state an open for writing meets
// lies in the file system itself (or a layer below it), or only in a read-only mount of a
// writable volume (a bind mount made read-only). The open meets the two at different points,
// before and after it looks at the file's append-only mark.
#pragma once

#include <cstdint>

// True when an open for writing of the open file `descriptor`, on whose mount writes are
// refused, meets that refusal before the file's append-only mark, as /proc/self/mountinfo
// gives the options of its mount; false when it meets the mark first, or that cannot be told.
//
// The mount is found by its id: from statx, else from /proc/self/fdinfo (older kernels, and
// emulators that pass statx's id on as 0). Where neither gives one, by `device`, the st_dev of
// the file: then only a volume itself read-only counts, and a file whose st_dev is no volume's
// own (an overlay's) is not found.
bool ReadOnlyBeforeMarksAt(int descriptor, std::uint64_t device);
