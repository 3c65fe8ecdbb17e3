#include "platform/working_directory.h"

#include <unistd.h>

#include <cerrno>

IoError EnterDirectory(const char* directory) {
  for (;;) {
    if (chdir(directory) == 0) return kIoNone;
    if (errno != EINTR) return IoErrorFromErrno(errno);
  }
}

bool CurrentDirectory(char (&directory)[kResolvedPathRoom]) {
  return getcwd(directory, sizeof directory) != nullptr;
}
