// The name of the file a path reaches: absolute, with every symbolic link, "." and ".."
// resolved, so that it names the file whose bytes a run changes.
#pragma once

#include <climits>

#include "platform/counted_string.h"

inline constexpr std::size_t kResolvedPathRoom = PATH_MAX;

// Fills `resolved` (NUL-terminated) and returns true; on a failure leaves its error pending,
// naming `name`, and returns false. A name holding a NUL is refused as OpenExisting refuses it.
//
// Where the absolute name would be longer than the system takes (a BBS in a directory nested
// past PATH_MAX), `resolved` is the name relative to the working directory, as the run takes
// it, with the symbolic links of its last part followed: a backup made from that directory
// reaches the file by it (and would keep a link as a link).
bool ResolvePath(const CountedString& name, char (&resolved)[kResolvedPathRoom]);
