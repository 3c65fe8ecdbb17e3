// What a sysop reads on standard error after the repair's error stop: which file and base
// record failed and why, what the run changed before it, what state it left the file in hand
// in, and what to do next.
#pragma once

#include <string_view>

#include "platform/counted_string.h"
#include "platform/io_error.h"

// Writes those lines, from the repair's progress, to standard error. Fixed buffers, one write.
void ExplainRepairStop(IoError error, const CountedString& file);

// The same shape for a guard's stop, which comes before anything of the base record in hand
// was written: "The run stopped at base record N" and `what`, then what was repaired before
// and what is untouched, then `remedy` (one line) and, when files were repaired or
// `name_the_check` asks, how to see each file's state.
void ExplainGuardStop(std::string_view what, std::string_view remedy, bool name_the_check);
