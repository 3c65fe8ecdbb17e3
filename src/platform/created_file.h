// A file the program makes for itself: created exclusively, so that it is never one that was
// there before, and removed again only while its name still reaches the file it made.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/io_error.h"

struct CreatedFile {
  const char* path = nullptr;  // as given, or `own_name` for a file made beside its name
  int directory = -1;          // the working directory at the creation, which `path` is taken from
  int descriptor = -1;         // open for writing, above the standard streams
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool name_taken = false;           // the creation failed because the name was taken
  const char* final_path = nullptr;  // CreateBeside: the name PlaceCreated gives it
  char own_name[PATH_MAX] = {};      // CreateBeside: the name it is written under meanwhile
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

// Whether `path` (relative to the working directory) names anything: a file, a directory, a
// symbolic link (a dangling one too). kIoNone with `taken` set or not, or the error of a
// look that could not tell.
IoError LookForName(const char* path, bool& taken);

// Creates a file of its own beside `path`, as CreateExclusively does, under a name no other
// creation uses ("PATH.partial-PID-N", the first N that is free: one left by a backup that was
// killed is passed by), and leaves `path` as it is. Until PlaceCreated, `path` never names a
// file that is not whole and proved; what a kill leaves is that own name alone.
IoError CreateBeside(const char* path, CreatedFile& file);

// Gives the file made by CreateBeside its name, never replacing anything there (renameat2 with
// RENAME_NOREPLACE, or a hard link and the own name's removal where the file system has no
// such rename), then puts the directory's entry on the disk. A name taken meanwhile is left as
// it is: the error, with `name_taken` set, and the file still under its own name.
IoError PlaceCreated(CreatedFile& file);
