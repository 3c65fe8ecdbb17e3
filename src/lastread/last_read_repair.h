#pragma once

#include <cstdint>

#include "platform/record_file.h"

// A last-read file is an array of these: one slot, one user's pointer.
inline constexpr std::int32_t kLastReadEntrySize = 4;

// A file of fewer entries has nothing to move: it is opened, and closed unchanged.
inline constexpr std::int64_t kFewestEntriesToShift = 2;

// Moves every 4-byte entry of an open Squish last-read file one slot toward the start,
// dropping the first, and cuts the file one entry shorter. Files of 0 or 1 entries stay as
// they are. Any failure ends the run. The caller opened the file and closes it, and holds the
// terminating signals meanwhile: from the first write to the flush of the cut the file is
// half-done, and a signal must wait until it is whole and on the disk.
void ShiftLastReadFile(RecordFile& file);

// A shift that a stopped run left with its first `moved` entries moved (every one of them, or
// fewer) and the file not cut: the moves go on from the next entry, one at a time as always,
// then the flushes and the cut, so that the file ends as one whole shift leaves it.
void FinishShiftOfLastReadFile(RecordFile& file, std::int64_t moved);
