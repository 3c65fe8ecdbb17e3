// What a sysop reads on standard error when a run of tolvanex stops at a base record or
// between two (the shape is in stop_words_shape.h): what the run had changed by then, from the
// repair's progress, and what to do.
#pragma once

#include "platform/counted_string.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"

// An error stop (any failing file operation), from the repair's progress and the cause of the
// failure.
void ExplainRepairStop(IoError error, const CountedString& file);

// At the base record the walk is at: the last-read file `name` cannot be locked, or its name
// reaches one of the BBS's own files (`which`: "the configuration" or "the base list", and its
// name `bbs_file`).
void ExplainLastReadLockStop(const CountedString& name, FileLock lock);
void ExplainBbsFileReached(const CountedString& name, const char* which,
                           const CountedString& bbs_file);

// A terminating signal ended the run between two files (held while each file was shifted).
void ExplainSignalStop(int signal_number);
