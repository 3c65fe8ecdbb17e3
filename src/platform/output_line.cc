/*
 * Both AppendVisible forms and AppendNumber end in Append, the one place that copies into the
 * buffer and cuts what does not fit.
 */
#include "platform/output_line.h"

#include <cstdio>

void Append(OutputLine& line, std::string_view text) {
  const std::size_t room = OutputLine::kRoom - line.length;
  const std::size_t taken = text.size() < room ? text.size() : room;
  for (std::size_t i = 0; i < taken; ++i) line.text[line.length + i] = text[i];
  line.length += taken;
}

void AppendNumber(OutputLine& line, std::int64_t number) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
  if (length > 0) Append(line, {digits, static_cast<std::size_t>(length)});
}

void AppendVisible(OutputLine& line, std::string_view bytes) {
  for (const char character : bytes) {
    // Where plain char is signed, 0xE9 would be negative and print as ffffffe9; unsigned, it
    // becomes \xe9.
    const auto byte = static_cast<unsigned char>(character);
    // Doubled, so that a backslash and n in a name stay distinct from an escaped line feed.
    if (byte == '\\') {
      Append(line, "\\\\");
    } else if (byte == '\n') {
      Append(line, "\\n");
    } else if (byte < 0x20 || byte > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      Append(line, escaped);
    } else {
      Append(line, {&character, 1});
    }
  }
}

void AppendVisible(OutputLine& line, const CountedString& name) {
  AppendVisible(line, TextOf(name));
}
