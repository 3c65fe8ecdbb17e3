// A program's own lines outside the console (tolvanex-list's output, the messages of both
// programs): whole lines to standard output, each in one write, and messages to standard
// error behind the program's name. Lines are built in a fixed buffer; nothing is allocated.
#pragma once

#include <cstdint>

#include "platform/output_line.h"

// Why a write to standard output failed, where that changes what its message says.
enum class OutputFailure : std::uint8_t {
  kReaderGone,  // the pipe or socket has no reader any more (| head read what it wanted)
  kOther,       // a full disk, a device error and the rest: the error number's meaning
};

// The kind of a write failure with `error_number`.
OutputFailure OutputFailureOf(int error_number);

// The name in front of every message ("tolvanex-list"); set once, before the first message.
void NameProgramInMessages(const char* name);

// Writes the line to standard output as it is. A write that fails ends the program with the
// write's error number as its status and a message on standard error ("standard output was
// closed (error 101)" when the reader has gone, else "standard output: MEANING (error N)"):
// a list cut short must not look whole to the command that reads it.
void WriteToOutput(const OutputLine& line);

// The same into the file open as `descriptor`, which messages call `name`.
void WriteToFile(int descriptor, std::string_view name, const OutputLine& line);

// Writes the program's name, ": " and the line, with a line end, to standard error; a refusal
// is dropped.
void WriteToErrors(const OutputLine& line);

// Whether standard error reaches the same file as standard output: one terminal, or one file
// or pipe for both (as after 2>&1). A line written to each would then be read twice there.
bool ErrorsReachOutput();

// A command line the program cannot take: "COMPLAINT ARGUMENT" (the argument made visible) and
// the usage text on standard error, and the end of the program with status 2, before anything
// is opened.
[[noreturn]] void EndWithUsageError(std::string_view usage, std::string_view complaint,
                                    std::string_view argument);
