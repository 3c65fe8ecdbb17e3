/*
 * Sends finished lines straight to descriptors 1 and 2; a failure on the first is told through the
 * second, whose own failure has nowhere left to go.
 */
#include "list/list_output.h"

#include <cstdlib>

#include "platform/io_error.h"
#include "platform/posix_io.h"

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
  // Joined in a second buffer so that prefix, text and line end leave in one call.
  OutputLine message;
  Append(message, "tolvanex-list: ");
  Append(message, {line.text, line.length});
  Append(message, "\n");
  WriteWhole(2, message.text, message.length);  // refused: dropped
}
