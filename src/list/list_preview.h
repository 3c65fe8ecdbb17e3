// tolvanex-list -l: what a run would do, one line per Squish base record, for a person.
//
//   base list data/mbases.dat: 6 records
//   record 1: repair msgs/general.sql: 5 slots before, 4 after
//   record 2: leave as it is msgs/files.sql: 1 slot
//   record 3: skip msgs/offtopic.sql: missing
//   record 5: pass over msgs/alias.sql -> /bbs/msgs/general.sql: the same file as record 1
//   1 to repair, 1 to leave as it is, 1 to skip, 1 to pass over
//
// A name that leads to another file through a link or a spelling is followed by "-> " and
// the file's resolved path.
#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"

struct PreviewCounts {
  std::int64_t repair = 0;
  std::int64_t leave = 0;
  std::int64_t skip = 0;
  std::int64_t pass_over = 0;
};

// The walk's actions; the context is a PreviewCounts.
void PreviewBaseList(void* context, RecordFile& list);
void PreviewLastReadFile(void* context, const LastReadVisit& visit);

// The closing line with the counts.
void PreviewTotals(const PreviewCounts& counts);
