// The steps that a record file's open, the preview's look, its lock and its reads and writes
// share. For src/platform/record_*.cc alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/looked_at_file.h"
#include "platform/record_file.h"

// False, with 103 pending, when the file is not open.
bool RequireOpen(const RecordFile& file);

// A system call's failure on the file, pending.
void SetFromErrno(const RecordFile& file, int error_number);

// The open failed: the refusal it is, if one, and the error pending.
void FailOpen(RecordFile& file, int error_number);

// The name as the system takes it, after the rule for a NUL among its characters: false (and
// the open failed) when the name holds one. Starts the file's state afresh for an open.
bool PathFor(RecordFile& file, std::int32_t record_size, char (&path)[kCountedStringRoom + 1]);

// The open file's status; false, with the error pending, when it cannot be had.
bool StatusOf(RecordFile& file, struct stat& status);

// What the name reaches now, held for the open: true for a regular file. Anything else fails
// the open as LookUp would, and is never opened.
bool LookAtRegular(RecordFile& file, const char* path, LookedAtFile& look);

// Keeps `descriptor` as the open file when it reached a regular file; else closes it and fails
// the open as not regular.
bool KeepIfRegular(RecordFile& file, int descriptor);
