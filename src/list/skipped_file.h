// A last-read file a run passes over as not its own to rewrite (not readable and writable by
// this user, append-only, or immutable) may still be readable: the backup saves it and its
// proof compares it all the same, so that once the cause is mended a run against that backup
// finds it as it was and repairs it.
#pragma once

#include "bbsdata/squish_base_walk.h"
#include "platform/record_file.h"

// Whether a run passes over the file for that reason.
bool SkippedAsNotOurs(OpenRefusal refusal);

// Opens such a file at its resolved path `resolved` for reading alone, as `file` (named as
// the visit names it); false, with nothing open and no error pending, where this user cannot
// read it or it is no regular file.
bool OpenSkippedToRead(const LastReadVisit& visit, const char* resolved, RecordFile& file);
