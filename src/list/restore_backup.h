// tolvanex-list --restore FILE: the files of a backup that --backup made put back where they
// were, by the paths they were saved under, in the same inodes.
//
// Every member is decided before the first write: a file in one of a run's states (repaired
// once, shifted N times, interrupted, changed by several runs), or one that an earlier restore
// cut short, is put back; a file as in the backup is left; a file changed otherwise (the BBS
// wrote it since, or it is another file) is refused unless forced; a file that is gone, reached
// through a symbolic link, not a regular file, or not this user's to rewrite is refused. One
// refusal, and nothing is written at all.
//
// Each file is written from its start to its end with the saved bytes, cut to the saved size
// and flushed, under the exclusive lock a run takes on it, its state checked once more under
// that lock. A restore cut short (a kill, a write error) leaves the files before it put back,
// the one in hand part written, the rest as they were: each of those a state that the same
// command, run again, puts back.
//
//   /bbs/msgs/general.sql: put back (was repaired once)
//   /bbs/msgs/files.sql: left (as in the backup)
//   1 put back, 1 left, 0 refused
//   every file is as in the backup
#pragma once

// Some file was refused; nothing was written.
inline constexpr int kRestoreRefused = 14;
// The restore stopped after it had begun to write: the files named before the stop were put
// back; the same command, run again, finishes it.
inline constexpr int kRestoreStopped = 15;

struct RestoreRequest {
  const char* backup = nullptr;         // FILE, named from the starting directory
  const char* bbs_directory = nullptr;  // BBS-DIR, when given
  bool dry_run = false;                 // -n: say what would be done, write nothing
  bool force = false;                   // put back files changed otherwise too
};

// Ends the program: 0 when every member is as in the backup afterwards (with -n: when the
// restore would put back or leave every file), kRestoreRefused, kRestoreStopped, the list's
// own statuses for a BBS that cannot be read or locked, kBackupUnreadable for a backup that
// cannot be read, or by a signal that ends it.
[[noreturn]] void RestoreBackup(const RestoreRequest& request);
