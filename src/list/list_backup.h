// tolvanex-list --backup FILE: the files a run would change, saved in FILE as a gzip tar of
// their resolved paths (the archive `tar --overwrite -xzPpmf FILE` puts back), and proved: the
// archive, unpacked again, must hold every file as it is now. FILE is made new and is never
// one that was there (an earlier backup may be the only copy from before a run); whatever
// stops the backup once FILE is made removes it again.
#pragma once

#include <cstdint>

// The status when FILE is there already: nothing was read and FILE is as it was.
inline constexpr int kBackupNameTaken = 12;
// The status when no backup was made (FILE cannot be made or written, tar fails, or the
// archive does not hold every file as it is now): FILE is removed again.
inline constexpr int kBackupNotMade = 13;

// FILE named relative to the working directory at the start, then BBS-DIR (when given)
// entered. Ends the program: with status 0 after "saved N files in FILE".
[[noreturn]] void MakeBackup(const char* file, const char* bbs_directory);

// The two halves of the backup, for a run that makes it first. StartBackup holds the ending
// signals and SIGPIPE and creates the archive under a name of its own beside FILE (named
// relative to the working directory), FILE being free; FinishBackup, in the BBS directory,
// writes and proves it, gives it FILE's name and returns the files saved. The proved archive
// stays open as the backup that OpenSavedCopy reads. Every stop ends the program as above.
// `under_held_locks`: this process holds the base list's locks already (a run).
void StartBackup(const char* file);
std::int64_t FinishBackup(bool under_held_locks);
