#include "platform/program_output.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/posix_io.h"

namespace {
const char* program_name = "tolvanex";

// The terminal behind a descriptor, whichever device file opened it: /dev/tty stands for the
// controlling terminal, and a copy of a device file for the original. False where the kernel
// (or an emulator) does not say.
bool TerminalBehind(int descriptor, unsigned int& device) {
  return ioctl(descriptor, TIOCGDEV, &device) == 0;
}
}  // namespace

void NameProgramInMessages(const char* name) { program_name = name; }

void WriteToOutput(const OutputLine& line) { WriteToFile(1, "standard output", line); }

void WriteToFile(int descriptor, std::string_view name, const OutputLine& line) {
  const int error = WriteWhole(descriptor, line.text, line.length);
  if (error == 0) return;
  const IoError status = IoErrorFromErrno(error);
  OutputLine message;
  Append(message, name);
  if (OutputFailureOf(error) == OutputFailure::kReaderGone) {
    // Not a fault of the disk: whoever read the output stopped reading.
    Append(message, " was closed");
  } else {
    Append(message, ": ");
    Append(message, IoErrorMeaning(status));
  }
  Append(message, " (error ");
  AppendNumber(message, status);
  Append(message, ")");
  WriteToErrors(message);
  std::exit(status & 0xFF);
}

void WriteToErrors(const OutputLine& line) {
  // A message never lands on a terminal in raw mode, where its lines would not start at the
  // left: a console that runs (a stop of the run's backup) gives the terminal its modes first.
  ShutDownConsole();
  OutputLine message;
  Append(message, program_name);
  Append(message, ": ");
  Append(message, {line.text, line.length});
  Append(message, "\n");
  WriteWhole(2, message.text, message.length);  // refused: dropped
}

bool ErrorsReachOutput() {
  struct stat output;
  struct stat errors;
  if (fstat(1, &output) != 0 || fstat(2, &errors) != 0) return false;  // one is closed
  if (output.st_dev == errors.st_dev && output.st_ino == errors.st_ino) return true;
  if (!S_ISCHR(output.st_mode) || !S_ISCHR(errors.st_mode)) return false;
  // One terminal opened through two device files (/dev/tty and /dev/pts/N, or a second device
  // file of the same number, as in a container).
  unsigned int output_terminal = 0;
  unsigned int errors_terminal = 0;
  if (TerminalBehind(1, output_terminal) && TerminalBehind(2, errors_terminal)) {
    return output_terminal == errors_terminal;
  }
  return output.st_rdev == errors.st_rdev;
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
