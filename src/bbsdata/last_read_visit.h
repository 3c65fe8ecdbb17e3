#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"
#include "lastread/repaired_files.h"
#include "platform/counted_string.h"

// One Squish base's last-read file: opens it as the walk opens files and hands the walk's
// action what it met. A file that is not there or not ours, or not a regular file, is handed
// on as refused; one that an earlier record of this run already reached is handed on as passed
// over, unopened when its name shows that before the open; any other file is handed on open
// and locked, and noted in `done`. A name that reaches one of the BBS's own files, and a file
// whose lock cannot be had, end the run with status 1 (the walk's action told first), but in a
// walk past stops, which passes the first by and hands the second on all the same. Any
// other failure, of the open too, ends the run.
void VisitLastReadFile(const CountedString& name, std::int64_t record,
                       const CountedString& base_list_name, RepairedFiles& done,
                       const SquishBaseWalk& walk);
