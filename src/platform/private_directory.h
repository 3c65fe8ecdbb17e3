// A directory of the program's own for a while: made fresh under $TMPDIR (or /tmp), readable by
// this user alone, and removed with everything in it when the program is done with it.
#pragma once

#include <climits>

#include "platform/io_error.h"

inline constexpr std::size_t kPrivateDirectoryRoom = PATH_MAX;

// Makes the directory (mode 0700) and puts its absolute name in `path`; kIoNone or the error.
IoError MakePrivateDirectory(char (&path)[kPrivateDirectoryRoom]);

// Removes the directory and everything below it, following no symbolic link; a directory of
// the tree that this user may not change (unpacked with mode 0555) is made changeable first.
// What cannot be removed is left. Takes no time stamps and writes nothing else.
void RemoveDirectoryTree(const char* path);
