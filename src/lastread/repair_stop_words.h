// What a sysop reads on standard error after the repair's error stop: which file and base
// record failed and why, what the run changed before it, what state it left the file in hand
// in, and what to do next.
#pragma once

#include "platform/counted_string.h"
#include "platform/io_error.h"

// Writes those lines, from the repair's progress, to standard error. Fixed buffers, one write.
void ExplainRepairStop(IoError error, const CountedString& file);
