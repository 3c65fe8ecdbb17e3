#pragma once

#include "platform/counted_string.h"

// Writes the prompt and waits, with no time-out and no default, for y, Y, n or N; every
// other key is dropped without echo. Echoes the letter in upper case with a line end and
// returns true for Y.
bool AskYesNo(const CountedString& prompt);
