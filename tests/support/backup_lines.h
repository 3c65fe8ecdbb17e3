// The backup, check and restore lines exactly as the README, the man pages and
// `tolvanex-list --help` give them to the sysop, for the tests that run them.
#pragma once

namespace tolvanex_test {

// From the directory that holds tarvix.dat; tolvanex-list on PATH.
inline constexpr const char* kBackupLine = "tolvanex-list --backup sql-backup.tar.gz";
inline constexpr const char* kCheckLine = "tolvanex-list --check sql-backup.tar.gz";
// From the directory that holds the archive.
inline constexpr const char* kRestoreLine = "tar --overwrite -xzPpmf sql-backup.tar.gz";

}  // namespace tolvanex_test
