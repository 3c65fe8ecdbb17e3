#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"
#include "lastread/repaired_files.h"
#include "platform/counted_string.h"

// One Squish base's last-read file: opens it as the walk opens files and hands the walk's
// action what it met. A file that is not there or not ours, or not a regular file, is handed
// on as refused; one that an earlier record of this run already reached is handed on as passed
// over, unopened when its name shows that before the open; any other file is handed on open,
// and noted in `done`. Any other failure, of the open too, ends the run.
void VisitLastReadFile(const CountedString& name, std::int64_t record, RepairedFiles& done,
                       const SquishBaseWalk& walk);
