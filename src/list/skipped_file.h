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

// Whether the file open as `file` was met already by this walk as a file to skip, under
// another name or by another record (saved once, as a second name would be saved as a hard
// link, which no backup holds); noted otherwise. A file that cannot be told apart for want of
// memory ends the program (error 217).
bool SkippedFileMetBefore(RecordFile& file, std::int64_t record);

// Before each walk: no file met yet.
void ForgetSkippedFiles();
