// Output of tolvanex-list: whole lines to standard output, each in one write, and messages to
// standard error. Lines are built in a fixed buffer (OutputLine); nothing is allocated.
#pragma once

#include "platform/output_line.h"

// Writes the line to standard output as it is. A write that fails ends the program with the
// write's error number as its status and a message on standard error: a list cut short must
// not look whole to the command that reads it.
void WriteToOutput(const OutputLine& line);

// Writes "tolvanex-list: " and the line, with a line end, to standard error; a refusal is
// dropped.
void WriteToErrors(const OutputLine& line);
