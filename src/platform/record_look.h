// The preview's look at a record file: what an open for rewriting would meet, learned without
// asking for writing.
#pragma once

#include <cstdint>

#include "platform/record_file.h"

// What OpenExisting would meet, without asking for writing: the same errors and refusals,
// learned from the file's type, the access rights, the file system's read-only state and the
// inode's append-only and immutable marks, then a read-only open so that the file can be read
// and counted. A file that is not a regular one is never opened here either.
void OpenToLook(RecordFile& file, std::int32_t record_size);

// OpenToLook's second half, after LookUp.
void LookLookedUp(RecordFile& file);
