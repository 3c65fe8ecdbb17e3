// tolvanex-list -l: what a run would do, one line per Squish base record, for a person.
//
//   base list data/mbases.dat: 7 records
//   BBS directory /bbs: relative names are read from there
//   record 1: repair msgs/general.sql: 5 slots before, 4 slots after
//   record 2: leave as it is msgs/files.sql: 1 slot
//   record 3: skip msgs/dosfile.sql: missing
//     hint: msgs/DOSFILE.SQL is there: names are case-sensitive
//   record 4: skip msgs/locked.sql: not readable and writable by this user
//   record 5: pass over msgs/alias.sql -> /bbs/msgs/general.sql: the same file as record 1
//   record 7: repair msgs/danger.sql -> /etc/important.cfg: 9 slots before, 8 slots after
//     warning: reached through a link, and not named .sql
//     warning: owned by user root, not by the base list's owner (user bbs)
//     warning: outside the BBS directory, and a run of this BBS changes it all the same
//   2 to repair, 1 to leave as it is, 2 to skip (1 missing, 1 not ours), 1 to pass over, 1 not
//   in the Squish format, 1 outside the BBS directory; 3 warnings, 1 hint     (one line)
//
// Record 6 is a base of another format, which has no last-read file: counted at the end, so
// that the counts add up to the records of the first line, but given no line. A name that
// leads to another file through a link or a spelling is followed by "-> " and the file's
// resolved path. Hints and warnings stand on lines of their own under their record; none of
// them changes what a run does. Users are named as /etc/passwd names them, and by number
// where it does not.
//
// Run as root on a base list that another user owns, a warning follows the second line:
//
//     warning: run as root, while the base list belongs to user bbs: root may rewrite every
//     file, so a run as root repairs files that a run as user bbs would skip; run
//     tolvanex-list and tolvanex as user bbs     (one line)
#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"

struct PreviewCounts {
  std::int64_t repair = 0;
  std::int64_t leave = 0;
  std::int64_t skip = 0;
  std::int64_t pass_over = 0;
  std::int64_t other_format = 0;  // base records that are not Squish, which a run passes by
  // The skips by kind: told apart, since a missing file and one the user may not rewrite call
  // for different mending.
  std::int64_t skip_missing = 0;
  std::int64_t skip_not_ours = 0;  // the rights, or an append-only or immutable mark
  std::int64_t skip_not_regular = 0;
  std::int64_t skip_nul = 0;
  std::int64_t outside = 0;  // files a run opens that lie outside the BBS directory
  std::int64_t warnings = 0;
  std::int64_t hints = 0;
  bool list_owner_known = false;
  std::uint32_t list_owner = 0;
  // The base list's directory, when the walk goes on without its lock: why.
  bool directory_unguarded = false;
  CountedString directory;
  FileLock directory_lock = FileLock::kTaken;
  IoError directory_error = kIoNone;
};

// The walk's actions; the context is a PreviewCounts.
void CountOtherFormatBase(void* context, std::int64_t record);
void NoteUnguardedDirectory(void* context, const CountedString& directory, FileLock lock,
                            IoError error);
void PreviewBaseList(void* context, RecordFile& list);
void PreviewLastReadFile(void* context, const LastReadVisit& visit);

// The closing line with the counts.
void PreviewTotals(const PreviewCounts& counts);
