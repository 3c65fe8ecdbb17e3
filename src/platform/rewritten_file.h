// A live file written back in place, in the same inode, so that every hard link to it keeps
// reaching it: its lock, the writes, the cut and the flush, each one system call (retried
// after EINTR), each failure given as its error and its cause. The file is opened by
// OpenBeneath with BeneathAccess::kReadWrite; no owner, mode or time is ever set, so a user
// who may write a file it does not own can put it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_lock.h"
#include "platform/io_error.h"

// A failed system call: its error number as the program's, and the cause in plain words.
struct SystemFailure {
  IoError error = kIoNone;  // kIoNone: no failure
  FailureCause cause = FailureCause::kAsNumbered;
};

// What keeps this user from rewriting the regular file `path`, open as `descriptor`, learned
// without an open for writing: its rights, a read-only file system, or an append-only or
// immutable mark (which refuse every user, root too). kNone when nothing does, or when the
// system could not tell, which the open for writing then finds out.
RewriteBar RewriteBarOf(const char* path, int descriptor);

// The exclusive advisory lock (flock) a run takes on a last-read file, taken without waiting and
// held until the descriptor is closed.
FileLock LockToRewrite(int descriptor);

// Writes all of `size` bytes at `offset`.
SystemFailure WriteBackAt(int descriptor, const void* bytes, std::size_t size, std::int64_t offset);

// Cuts (or makes) the file `size` bytes long.
SystemFailure CutTo(int descriptor, std::int64_t size);

// Puts the file on the disk, its size included (fsync); no failure where the file system
// cannot flush at all.
SystemFailure FlushWritten(int descriptor);

// The file's size in bytes now.
SystemFailure SizeOfWritten(int descriptor, std::int64_t& size);

void CloseWritten(int descriptor);
