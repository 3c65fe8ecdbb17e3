// A program's own lines outside the console (tolvanex-list's output, the messages of both
// programs): whole lines to standard output, each in one write, and messages to standard
// error behind the program's name. Lines are built in a fixed buffer; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/counted_string.h"

struct OutputLine {
  static constexpr std::size_t kRoom = 20480;  // an escaped name and an escaped path, and words
  std::size_t length = 0;
  char text[kRoom];
};

void Append(OutputLine& line, std::string_view text);
void AppendNumber(OutputLine& line, std::int64_t number);
// Bytes as a person can read them: control bytes, bytes above 0x7E and the backslash escaped
// (\n, \x1b, \\), so a name cannot move the cursor or fake a line.
void AppendVisible(OutputLine& line, std::string_view bytes);
void AppendVisible(OutputLine& line, const CountedString& name);

// The name in front of every message ("tolvanex-list"); set once, before the first message.
void NameProgramInMessages(const char* name);

// Writes the line to standard output as it is. A write that fails ends the program with the
// write's error number as its status and a message on standard error: a list cut short must
// not look whole to the command that reads it.
void WriteToOutput(const OutputLine& line);

// Writes the program's name, ": " and the line, with a line end, to standard error; a refusal
// is dropped.
void WriteToErrors(const OutputLine& line);

// A command line the program cannot take: "COMPLAINT ARGUMENT" (the argument made visible) and
// the usage text on standard error, and the end of the program with status 2, before anything
// is opened.
[[noreturn]] void EndWithUsageError(std::string_view usage, std::string_view complaint,
                                    std::string_view argument);
