// The backup that tolvanex-list --check compares with: the archive that --backup makes (a
// gzip tar of absolute paths), or a directory it was unpacked into, where /a/b.sql lies as
// DIR/a/b.sql. Its member list is read first, before anything is unpacked, and every member
// must be a regular file saved under a plain absolute path, each name once (backup_members.h):
// an archive is uncompressed by gzip into a private directory, its tar records read there, and
// only then is that same uncompressed copy unpacked by the system's tar into another private
// directory. Both are removed again however the program ends: normally, by an error stop, or
// by a signal that ends it, which the check holds and acts on between pieces of work. The
// saved copies are read beneath the backup's root alone: no symbolic link in the backup is
// followed.
#pragma once

#include <cstdint>

#include "platform/io_error.h"

// The status of a backup that cannot be read: missing, neither a directory nor a regular
// file, an archive that cannot be uncompressed or unpacked, a member that is not a regular
// file under a plain absolute path or is saved twice, or a saved copy that cannot be read or
// is no copy (a link, not a regular file, the live file itself).
inline constexpr int kBackupUnreadable = 11;

// Holds the ending signals and SIGPIPE, then opens BACKUP (named relative to the working
// directory at the start), its member list read and, if it is an archive, unpacked. On
// failure: "BACKUP: [MEMBER: ]WHY" and kBackupUnreadable.
void OpenBackup(const char* backup);

// A backup directory that is the BBS directory itself (--check . in it) holds no copies but
// the live files: refused with kBackupUnreadable before anything is compared. Called once the
// BBS directory is the working directory.
void RefuseTheBbsDirectoryAsBackup();

// The archive that --backup has just written, open for reading as `archive` and called `name`
// in messages (the descriptor is closed after it), read and unpacked as a BACKUP is; a failure
// ends the program with `failure_status`, as does a saved copy of it that cannot be read. The
// ending signals must be held.
void OpenWrittenArchive(int archive, const char* name, int failure_status);

// Every member of the open backup, in the archive's order (a directory's: as listed): its
// absolute path as saved ("/bbs/msgs/a.sql") and its saved size.
void ForEachBackupMember(void (*visit)(void* context, const char* path, std::int64_t size),
                         void* context);

// The members no comparison has noted yet (NoteMemberCompared), the same way.
void ForEachMemberNotCompared(void (*visit)(void* context, const char* path, std::int64_t size),
                              void* context);

// The member saved under the absolute `path`: its number, or -1 when the backup holds none.
std::int64_t BackupMemberNumber(const char* path);
void NoteMemberCompared(std::int64_t number);

// Lets the open backup go: its unpacked copy and member list removed, so that another can be
// opened.
void CloseBackup();

// The saved copy of the file open as `live` (-1: none is), whose resolved path is `path`: its
// descriptor, or -1 when the backup does not hold it. A member whose copy is not there ends
// the program as below: it was listed, but not unpacked. `size` is the saved copy's size. A saved
// copy that is reached through a symbolic link, or by a path with a ".." part, that is not a
// regular file, that is the live file itself, or that cannot be opened, ends the program with
// a message naming its path inside the backup, and kBackupUnreadable.
struct SavedCopy {
  int descriptor = -1;
  std::int64_t size = 0;
};
SavedCopy OpenSavedCopy(const char* path, int live);
void CloseSavedCopy(SavedCopy& copy);

// The saved copy of `path` could not be read (`error`): a message naming its path inside the
// backup, and the end as above.
[[noreturn]] void SavedCopyUnreadable(const char* path, IoError error);

// What a signal that ends the program does when it came meanwhile: the unpacked copy and
// anything else the program made is removed, then the program ends by that signal. Called
// between pieces of work.
void EndIfInterrupted();
