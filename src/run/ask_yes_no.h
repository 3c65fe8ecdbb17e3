#pragma once

#include "platform/counted_string.h"

// Writes the prompt and waits, with no time-out and no default, for the answer: from a
// terminal in raw mode the key y, Y, n or N, every other key dropped without echo; from lines
// (a terminal in its normal mode, a pipe or a file) a line that AnswerOfLine takes as yes or
// no, every other line dropped the same way. The end of input answers N. Echoes the letter in
// upper case with a line end and returns true for Y.
bool AskYesNo(const CountedString& prompt);
