// What the system's table of mounts says about a volume, for what a file's own status cannot
// tell: whether the volume itself is mounted read-only, or only reached through a read-only
// mount of it (a bind mount made read-only). An open for writing meets the two at different
// points, before and after it looks at the file's append-only mark.
#pragma once

#include <cstdint>

// True when the volume whose files carry `device` as their st_dev is itself read-only, as
// /proc/self/mountinfo gives its options; false when it is not, or that cannot be told.
bool VolumeIsReadOnly(std::uint64_t device);
