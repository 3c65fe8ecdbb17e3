// A directory held open for its lock alone: the base list's lock guards one inode, and a base
// list saved by rename (a copy written beside it, then moved over its name) is another inode.
// The lock on the directory that holds the name guards the name itself, whatever inode it
// reaches, from every run that takes it.
#pragma once

#include "platform/counted_string.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "platform/open_refusal.h"

struct LockedDirectory {
  CountedString name;
  OpenRefusal refusal = OpenRefusal::kNone;  // why the open failed, if it was a refusal
  int descriptor = -1;
};

// Opens the directory `name` for reading (O_DIRECTORY) and takes an advisory lock (flock) on it
// without waiting: exclusive, or shared. A failed open sets its error as pending, naming the
// directory, and `refusal` for one that is not there or not this user's to read, and gives
// kUnavailable. A lock that cannot be had is no error: the outcome says why, and the directory
// is let go again.
FileLock LockDirectory(LockedDirectory& directory, bool exclusive);

// Lets the directory and its lock go; sets no error.
void ReleaseDirectory(LockedDirectory& directory);
