// The verdict of tolvanex-list --check: one line that says what the whole picture of the
// BBS against its backup calls for, after a line with the count of each state.
//
// It is decided over the whole picture, never by the first count that is not 0: wherever
// any file shows a run's work (repaired once, shifted, interrupted, changed by several
// runs, partly put back by a restore of them), no advice speaks of what a run would do, nor
// of a new backup, whose run would shift the repaired files again. Where every file is in a
// state the guarded run (tolvanex --backup) goes on from (as in the backup, repaired once,
// interrupted, left as it is) and none is gone, it names that run alone, which repairs each
// file exactly once; where a file is shifted more than once or changed by several runs, which
// it refuses, it says to restore first, with the tool's own undo; after a restore cut short,
// only the same restore, and the check again. Only two verdicts are clean (status 0): nothing run,
// with every file the walk names and every member compared, none skipped, gone, missing or unlisted
// and no stop; and every file repaired once or left as it is, with nothing gone, unlisted or
// stopped.
#pragma once

#include <cstdint>

#include "list/check_state.h"

// The status of a check whose verdict is not one of the two clean ones: the verdict line
// says what to do.
inline constexpr int kCheckFailed = 10;

struct CheckPicture {
  std::int64_t of[kCheckStateCount] = {};  // byte state (CheckState) of every compared
                                           // file and member, each counted once
  std::int64_t skipped = 0;                // of those, files a run as this user would skip
  std::int64_t unlisted = 0;    // members the base list no longer names (counted in of[] too)
  std::int64_t gone = 0;        // members whose live file is gone or cannot be read now
                                // (not in of[])
  bool run_would_stop = false;  // the walk met what would stop a run (read-only volume,
                                // held lock, a name reaching a BBS file, ...)
};

struct VerdictWords {
  // The verdict line without its end; each BACKUP in it stands for the backup's name, as the
  // command it is part of takes it.
  const char* words = nullptr;
  int status = kCheckFailed;  // 0 for the two clean verdicts
};

// Pure: the same picture gives the same words.
VerdictWords DecideVerdict(const CheckPicture& picture);

// The counts line and the verdict line on standard output, BACKUP in the verdict replaced by
// `backup_name` as given on the command line, and then `bbs_directory` where the check was
// given one (each quoted for the shell where it needs it), so that the command it names
// works where the check was started; returns the verdict's status.
//
//   1 as in the backup, 2 repaired once, 0 shifted more than once, 1 interrupted, 0 changed
//   by several runs, 1 left as it is, 0 partly put back, 0 changed otherwise, 0 not in the
//   backup; 0 skipped by a run, 0 not in the base list; 0 gone or unreadable
//   a run was cut short: mend the cause, then run tolvanex --backup bbs.tgz once more: it
//   goes on from each file's state and repairs every file exactly once
int WriteVerdict(const CheckPicture& picture, const char* backup_name,
                 const char* bbs_directory = nullptr);
