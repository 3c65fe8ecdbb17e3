// The lock a run takes on each record file it rewrites.
#pragma once

#include "platform/file_lock.h"
#include "platform/record_file.h"

// An advisory lock (flock) on the whole open file, taken without waiting and held until the
// file is closed: exclusive, which no other lock may share, or shared, which only shared ones
// may. Every name of the file and every other open of it meets it. A lock that cannot be had
// is no error: the outcome says why. A file that is not open sets 103.
FileLock LockExclusive(RecordFile& file);
FileLock LockShared(RecordFile& file);
