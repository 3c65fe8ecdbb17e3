// tolvanex-list --check BACKUP: every file the walk names that a run would change or skip,
// and then every member of the backup the walk did not name, each against its saved copy, one
// line each; then the counts and one verdict (check_verdict.h).
//
//   record 1: /bbs/msgs/general.sql: repaired once
//   record 2: /bbs/msgs/files.sql: left as it is
//   record 3: /bbs/msgs/sysop.sql: repaired once: skipped by a run: not readable and writable
//   by this user
//   stop: msgs/ro/a.sql: cannot be written: ...: a run would end here with status 6
//   record 4: /bbs/msgs/ro/a.sql: interrupted, 3 of 9 entries moved
//   record 5: /bbs/msgs/local.sql: not in the backup
//   member /bbs/old/echo.sql: repaired once: not in the base list
//   member /bbs/gone/net.sql: gone: file not found (error 2)
//   cannot be read: ...
//
// A file a run would skip (not this user's to rewrite, append-only, immutable) is compared as
// any other, its bytes' state first and the skip reason after. A stop the walk meets (a file
// a run could only read, a held lock, a name that reaches a BBS file) stands on a line of its
// own, as in the preview, and the walk goes on. A member is compared wherever its file lies,
// opened for reading alone at its saved path, through no symbolic link; one that is gone or
// cannot be read is named.
#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"
#include "list/check_state.h"
#include "list/check_verdict.h"
#include "platform/io_error.h"
#include "platform/open_beneath.h"
#include "platform/output_line.h"
#include "platform/record_file.h"

// One check: the picture it fills, and the names its verdict's commands give.
struct CheckRun {
  CheckPicture picture;
  const char* backup_name = "";
  const char* bbs_directory = nullptr;  // BBS-DIR as given, or none
};

// The walk of a check, its context `run`: LookingWalk's, going on past its stops, each told on
// a line of its own. The backup must be open (OpenBackup).
SquishBaseWalk CheckingWalk(CheckRun& run);

// Every member the walk did not compare, then the counts and the verdict; the end, with the
// verdict's status.
[[noreturn]] void FinishCheck(CheckRun& run);

// A live file opened for reading alone at its absolute path, through no symbolic link in any
// part, and only if it is a regular file.
struct LiveFile {
  int descriptor = -1;
  std::int64_t size = 0;
  BeneathRefusal refusal = BeneathRefusal::kNone;  // why it was not opened, if a refusal
  IoError error = kIoNone;                         // else the failure
};
LiveFile OpenLiveFile(const char* path);
void CloseLiveFile(LiveFile& file);

// The live file open as `file` (the walk's, or an OpenLiveFile one at `resolved`) against its
// saved copy in the open backup (OpenBackup, OpenWrittenArchive); kNotInBackup where the
// backup holds none. A saved copy that cannot be read, or is no copy, ends the program
// (kBackupUnreadable); a read of the live file that fails, with its error stop.
CheckFinding CompareWithSavedCopy(RecordFile& file, const char* resolved);
CheckFinding CompareLiveWithSavedCopy(const LiveFile& file, const char* resolved);

// Why a run passes over a file it may not rewrite, in the preview's words; nullptr for any
// other refusal (not there, no file to shift at all), and for none.
const char* NotOursReason(OpenRefusal refusal);

// The state's words, as a file's line of the check gives them ("interrupted, 3 of 9 entries
// moved").
void AppendCheckState(OutputLine& line, const CheckFinding& finding);
