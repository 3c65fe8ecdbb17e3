#include "platform/program_output.h"

#include <cstdio>
#include <cstdlib>

#include "platform/io_error.h"
#include "platform/posix_io.h"

namespace {
const char* program_name = "tolvanex";
}  // namespace

void NameProgramInMessages(const char* name) { program_name = name; }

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
    const auto byte = static_cast<unsigned char>(character);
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

void WriteToOutput(const OutputLine& line) {
  const int error = WriteWhole(1, line.text, line.length);
  if (error == 0) return;
  const IoError status = IoErrorFromErrno(error);
  OutputLine message;
  Append(message, "standard output: ");
  Append(message, IoErrorMeaning(status));
  Append(message, " (error ");
  AppendNumber(message, status);
  Append(message, ")");
  WriteToErrors(message);
  std::exit(status & 0xFF);
}

void WriteToErrors(const OutputLine& line) {
  OutputLine message;
  Append(message, program_name);
  Append(message, ": ");
  Append(message, {line.text, line.length});
  Append(message, "\n");
  WriteWhole(2, message.text, message.length);  // refused: dropped
}

void EndWithUsageError(std::string_view usage, std::string_view complaint,
                       std::string_view argument) {
  OutputLine line;
  Append(line, complaint);
  AppendVisible(line, argument);
  WriteToErrors(line);
  line.length = 0;
  // Without its last line end, which WriteToErrors adds; not substr, which may throw and so
  // would tie the program to the C++ run-time library.
  Append(line, {usage.data(), usage.size() - 1});
  WriteToErrors(line);
  std::exit(2);
}
