// tolvanex-list --check BACKUP: each last-read file a run would touch, against its saved
// copy, and each a run would skip as not its own to rewrite, one line each, then the counts
// and one verdict.
//
//   record 1: /bbs/msgs/general.sql: repaired once
//   record 2: /bbs/msgs/files.sql: left as it is
//   record 4: /bbs/msgs/netmail.sql: interrupted, 3 of 9 entries moved
//   record 5: /bbs/msgs/local.sql: as in the backup
//   1 as in the backup, 1 repaired once, 0 shifted more than once, 1 interrupted, 0 changed
//   by several runs, 1 left as it is, 0 changed otherwise, 0 not in the backup, 0 skipped by
//   a run
//   a run was cut short: restore the backup, mend the cause, run once more
#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"
#include "list/check_state.h"
#include "list/check_verdict.h"
#include "platform/output_line.h"
#include "platform/record_file.h"

struct CheckCounts {
  std::int64_t of[kCheckStateCount] = {};
  std::int64_t skipped = 0;  // files a run would pass over, not compared
};

// The live file open as `file`, whose resolved path is `resolved`, against its saved copy in
// the open backup (OpenBackup, OpenWrittenArchive). A saved copy that cannot be read, or is no
// copy, ends the program (kBackupUnreadable); a read of the live file that fails, with its
// error stop.
CheckFinding CompareWithSavedCopy(RecordFile& file, const char* resolved);

// The walk's action; the context is a CheckCounts. The backup must be open (OpenBackup).
void CheckLastReadFile(void* context, const LastReadVisit& visit);

// Writes the counts and the verdict; returns the status: 0 for the two clean states of the
// whole BBS, kCheckFailed otherwise.
int CheckVerdict(const CheckCounts& counts);

// The state's words, as a file's line of the check gives them ("interrupted, 3 of 9 entries
// moved").
void AppendCheckState(OutputLine& line, const CheckFinding& finding);
