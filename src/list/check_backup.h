// The backup that tolvanex-list --check compares with: the archive the backup line makes (a
// gzip tar of absolute paths), or a directory it was unpacked into, where /a/b.sql lies as
// DIR/a/b.sql. An archive is unpacked by the system's tar into a private directory that is
// removed again however the program ends: normally, by an error stop, or by a terminating
// signal, which the check holds and acts on between pieces of work.
#pragma once

#include <cstdint>

// The status of a backup that cannot be read: missing, neither a directory nor a regular
// file, or an archive tar cannot unpack.
inline constexpr int kBackupUnreadable = 11;

// Holds the terminating signals and SIGPIPE, then opens BACKUP (named relative to the working
// directory at the start), unpacking it first if it is an archive. On failure: a message and
// kBackupUnreadable.
void OpenBackup(const char* backup);

// The saved copy of the file whose resolved absolute path is `path`: its descriptor, or -1
// when the backup does not hold it (then `error` is kIoNone) or it cannot be opened (then
// `error` says why). `size` is the saved copy's size.
struct SavedCopy {
  int descriptor = -1;
  std::int64_t size = 0;
  std::uint16_t error = 0;
};
SavedCopy OpenSavedCopy(const char* path);
void CloseSavedCopy(SavedCopy& copy);

// What a terminating signal that came meanwhile does: the unpacked copy is removed, then the
// program ends by that signal. Called between pieces of work.
void EndIfInterrupted();
