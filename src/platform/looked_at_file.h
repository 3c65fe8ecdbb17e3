// A name opened only as the very file it was seen to reach. The name is looked at by a
// descriptor that opens nothing (O_PATH: no device acts on it, no pipe holds it, no lease is
// broken), its type read from that descriptor, and only a kind the caller accepts is opened
// then, through /proc/self/fd, which reopens that inode and no other whatever a rename does to
// the name meanwhile. The open for writing blocks as an open by name would: a file server's
// read lease on the file is broken and waited for.
//
// Where /proc is not mounted (a bare chroot), the open goes by the name again: a name that
// another process replaces in the instant between the look and that open can then reach a
// device or a pipe, which the caller's look at what it opened refuses unread.
#pragma once

#include <cstdint>

struct LookedAtFile {
  int descriptor = -1;  // the look's own (O_PATH); -1 when `error` is set
  int error = 0;        // the look's errno, 0 when the name reached something
  bool regular = false;
  bool directory = false;
};

// Looks at what `path` (relative to the directory open as `directory`, or AT_FDCWD) reaches,
// following a symbolic link in its last part unless `no_links`.
LookedAtFile LookAt(int directory, const char* path, bool no_links);

// Opens what `look` reached with `flags` (O_NOFOLLOW aside, which the look has answered):
// the descriptor, or -1 with errno set. `directory` and `path` are the look's own, for a
// system without /proc.
int OpenLookedAt(const LookedAtFile& look, int directory, const char* path, int flags);

void LetGoOf(LookedAtFile& look);
