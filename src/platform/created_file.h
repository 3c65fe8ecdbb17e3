// A file the program makes for itself: created exclusively, so that it is never one that was
// there before, and removed again only while its name still reaches the file it made.
#pragma once

#include <cstdint>

#include "platform/io_error.h"

struct CreatedFile {
  const char* path = nullptr;  // as given
  int directory = -1;          // the working directory at the creation, which `path` is taken from
  int descriptor = -1;         // open for writing, above the standard streams
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool name_taken = false;  // the creation failed because the name was taken
};

// Creates `path` (relative to the working directory) with O_CREAT | O_EXCL, mode 0600 (this
// user's alone), and opens it for writing. A name already taken, by a file, a directory or a
// symbolic link (a dangling one too), is left as it is: the error, with `name_taken` set.
IoError CreateExclusively(const char* path, CreatedFile& file);

// The file opened once more, by its name, for reading: its descriptor, or -1 with the error
// in `error` (EXDEV's meaning when the name now reaches another file).
int ReopenToRead(const CreatedFile& file, IoError& error);

// Puts the file's bytes on the disk; kIoNone too where the file system cannot flush.
IoError FlushCreated(const CreatedFile& file);

// Closes the descriptor for writing; kIoNone, or the error the close reported.
IoError CloseCreated(CreatedFile& file);

// Removes the file, if its name still reaches the file made (no link followed), and closes
// everything; true when it was removed.
bool RemoveCreated(CreatedFile& file);

// Keeps the file and lets go of it.
void KeepCreated(CreatedFile& file);
