// A line of text built in a fixed buffer, for messages that name files: nothing is allocated,
// and text past the buffer's room is cut.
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
