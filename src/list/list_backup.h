// tolvanex-list --backup FILE: the files a run would change, saved in FILE as a gzip tar of
// their resolved paths (the archive `tar --overwrite -xzPpmf FILE` puts back), and proved: the
// archive, unpacked again, must hold every file as it is now. FILE is made new and is never
// one that was there (an earlier backup may be the only copy from before a run); whatever
// stops the backup once FILE is made removes it again.
#pragma once

// The status when FILE is there already: nothing was read and FILE is as it was.
inline constexpr int kBackupNameTaken = 12;
// The status when no backup was made (FILE cannot be made or written, tar fails, or the
// archive does not hold every file as it is now): FILE is removed again.
inline constexpr int kBackupNotMade = 13;

// FILE named relative to the working directory at the start, then BBS-DIR (when given)
// entered. Ends the program: with status 0 after "saved N files in FILE".
[[noreturn]] void MakeBackup(const char* file, const char* bbs_directory);
