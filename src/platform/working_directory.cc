/*
 * Changes and reads the process's working directory, handing failures back to the caller.
 */
#include "platform/working_directory.h"

#include <unistd.h>

#include <cerrno>

IoError EnterDirectory(const char* directory, FailureCause& cause) {
  for (;;) {
    if (chdir(directory) == 0) return kIoNone;
    // Only a chdir interrupted by a signal is tried again.
    if (errno != EINTR) break;
  }
  cause = FailureCauseOf(errno, false);
  return IoErrorFromErrno(errno);
}

bool CurrentDirectory(char (&directory)[kResolvedPathRoom]) {
  return getcwd(directory, sizeof directory) != nullptr;
}
