#include "platform/record_file_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/posix_io.h"

namespace {

void TakeDescriptor(RecordFile& file, int descriptor) {
  descriptor = AboveStandardStreams(descriptor);
  if (descriptor < 0) {
    SetFromErrno(file, errno);
    return;
  }
  file.descriptor = descriptor;
  file.is_open = true;
}

}  // namespace

bool RequireOpen(const RecordFile& file) {
  if (file.is_open) return true;
  SetIoErrorOn(kIoNotOpen, file.name);
  return false;
}

void SetFromErrno(const RecordFile& file, int error_number) {
  SetSystemErrorOn(error_number, file.name, file.read_only);
}

void FailOpen(RecordFile& file, int error_number) {
  file.refusal = RefusalOf(error_number);
  SetFromErrno(file, error_number);
}

bool PathFor(RecordFile& file, std::int32_t record_size, char (&path)[kCountedStringRoom + 1]) {
  file.record_size = record_size;
  file.position = 0;
  file.refusal = OpenRefusal::kNone;
  file.read_only = false;
  // A name holding a NUL would open some other file: no file is opened at all.
  if (PathNameOf(file.name, path)) return true;
  SetFromErrno(file, EINVAL);
  file.refusal = OpenRefusal::kNulInName;
  return false;
}

bool StatusOf(RecordFile& file, struct stat& status) {
  if (!RequireOpen(file)) return false;
  if (fstat(file.descriptor, &status) == 0) return true;
  SetFromErrno(file, errno);
  return false;
}

bool LookAtRegular(RecordFile& file, const char* path, LookedAtFile& look) {
  look = LookAt(AT_FDCWD, path, false);
  if (look.error != 0) {
    FailOpen(file, look.error);
    return false;
  }
  if (look.regular) return true;
  LetGoOf(look);
  FailOpen(file, look.directory ? EISDIR : ENXIO);  // ENXIO: refused as kNotRegular
  return false;
}

// Keeps the descriptor when it reached a regular file too: the name may have changed since its
// type was looked at. A non-blocking mode that the open asked for, so that a pipe put there
// meanwhile could not hold it, is then turned off again.
bool KeepIfRegular(RecordFile& file, int descriptor) {
  TakeDescriptor(file, descriptor);
  if (!file.is_open) return false;
  struct stat status;
  if (!StatusOf(file, status)) {
    CloseFile(file);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    CloseFile(file);
    FailOpen(file, ENXIO);
    return false;
  }
  const int flags = fcntl(file.descriptor, F_GETFL);
  if (flags < 0 || fcntl(file.descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    SetFromErrno(file, errno);
    CloseFile(file);
    return false;
  }
  return true;
}
