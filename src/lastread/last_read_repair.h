#pragma once

#include "platform/counted_string.h"

// Moves every 4-byte entry of a Squish last-read file one slot toward the start, dropping
// the first, and cuts the file one entry shorter. Files of 0 or 1 entries stay as they are.
// A file that is not there, or not one this user may open for reading and writing, is skipped
// in silence; any other failure, of the open too, ends the run.
void RepairLastReadFile(const CountedString& name);
