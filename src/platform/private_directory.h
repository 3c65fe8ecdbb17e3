// A directory of the program's own for a while: made fresh under $TMPDIR (or /tmp), readable by
// this user alone, and removed with everything in it when the program is done with it.
#pragma once

#include <climits>

#include "platform/io_error.h"

inline constexpr std::size_t kPrivateDirectoryRoom = PATH_MAX;

// Makes the directory (mode 0700) and puts its absolute name in `path`; kIoNone or the error.
IoError MakePrivateDirectory(char (&path)[kPrivateDirectoryRoom]);

// Removes the directory and everything below it, following no symbolic link, whatever its
// depth: a descriptor or two at a time, none kept per level. A directory of the tree that this
// user may not change (unpacked with mode 0555) is made changeable first. What cannot be
// removed is left; 0 when the directory is gone, else the errno of the first thing that could
// not be removed. Takes no time stamps and writes nothing else.
int RemoveDirectoryTree(const char* path);

// For a clean-up: removes the directory at `path` (nothing when `path` is empty) and empties
// `path`. Where something is left, standard error names the directory and says why, and the
// program ends with that error's number where it would have ended with 0 (EndWithAFault).
void RemovePrivateDirectory(char (&path)[kPrivateDirectoryRoom]);
