#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/io_error.h"
#include "platform/posix_io.h"

namespace {

bool RequireOpen(const RecordFile& file) {
  if (file.is_open) return true;
  SetIoError(kIoNotOpen);
  return false;
}

void SetFromErrno(int error_number) { SetIoError(IoErrorFromErrno(error_number)); }

std::int64_t WholeRecordsAt(const RecordFile& file) { return file.position / file.record_size; }

// A flush is asked again only after EINTR, when it has done nothing. After EIO the kernel may
// already have dropped the pages it could not write and marked them clean, so a second call
// could succeed with the data lost: the first failure is the answer.
void Flush(RecordFile& file, int (*flush)(int)) {
  if (!RequireOpen(file)) return;
  for (;;) {
    if (flush(file.descriptor) == 0) return;
    if (errno != EINTR) break;
  }
  // Special and some network file systems keep nothing to flush and say so: the file is as
  // durable there as it can be made.
  if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return;
  SetFromErrno(errno);
}

int OpenRetrying(const char* path, int flags) {
  for (;;) {
    const int descriptor = open(path, flags);
    if (descriptor >= 0 || errno != EINTR) return descriptor;
  }
}

// Descriptors 0 to 2 are the console's even when the run started with them closed and nothing
// could fill them: a record file given one would take in the screen text meant for it.
int AboveStandardStreams(int descriptor) {
  if (descriptor > 2) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  const int saved_errno = errno;
  close(descriptor);
  errno = saved_errno;
  return moved;
}

void FailOpen(RecordFile& file, int error_number) {
  file.not_there_or_not_ours = MeansNotThereOrNotOurs(error_number);
  SetFromErrno(error_number);
}

}  // namespace

void BindName(RecordFile& file, const CountedString& name) {
  file.name = name;
  file.is_open = false;
  file.descriptor = -1;
  file.position = 0;
}

void OpenExisting(RecordFile& file, std::int32_t record_size) {
  file.record_size = record_size;
  file.position = 0;
  file.not_there_or_not_ours = false;
  // A NUL among the name's characters cannot reach the operating system as written; cut
  // there, the name would open some other file, so no file is opened at all.
  if (std::memchr(file.name.characters, '\0', file.name.length) != nullptr) {
    SetFromErrno(EINVAL);
    file.not_there_or_not_ours = true;
    return;
  }
  char path[kCountedStringRoom + 1];
  std::memcpy(path, file.name.characters, file.name.length);
  path[file.name.length] = '\0';

  const int common = O_CLOEXEC | O_NOCTTY;
  int descriptor = OpenRetrying(path, O_RDWR | common);
  if (descriptor < 0 && errno == EROFS) descriptor = OpenRetrying(path, O_RDONLY | common);
  if (descriptor < 0) {
    FailOpen(file, errno);
    return;
  }
  descriptor = AboveStandardStreams(descriptor);
  if (descriptor < 0) {
    SetFromErrno(errno);
    return;
  }
  file.descriptor = descriptor;
  file.is_open = true;
}

void ReadRecord(RecordFile& file, void* buffer) {
  if (!RequireOpen(file)) return;
  std::size_t transferred = 0;
  const int error = ReadWholeAt(file.descriptor, buffer, static_cast<std::size_t>(file.record_size),
                                static_cast<off_t>(file.position), &transferred);
  file.position += static_cast<std::int64_t>(transferred);
  if (error != 0) {
    SetFromErrno(error);
  } else if (transferred < static_cast<std::size_t>(file.record_size)) {
    SetIoError(kIoShortRead);
  }
}

void WriteRecord(RecordFile& file, const void* buffer) {
  if (!RequireOpen(file)) return;
  const int error =
      WriteWholeAt(file.descriptor, buffer, static_cast<std::size_t>(file.record_size),
                   static_cast<off_t>(file.position));
  if (error != 0) {
    SetFromErrno(error);
    return;
  }
  file.position += file.record_size;
}

std::int64_t RecordCount(RecordFile& file) {
  if (!RequireOpen(file)) return 0;
  struct stat status;
  if (fstat(file.descriptor, &status) != 0) {
    SetFromErrno(errno);
    return 0;
  }
  return static_cast<std::int64_t>(status.st_size) / file.record_size;
}

void SeekRecord(RecordFile& file, std::int64_t record) {
  file.position = record * file.record_size;
}

bool AtEnd(RecordFile& file) {
  if (!RequireOpen(file)) return true;
  const std::int64_t count = RecordCount(file);
  return WholeRecordsAt(file) >= count;
}

void TruncateHere(RecordFile& file) {
  if (!RequireOpen(file)) return;
  const off_t length = static_cast<off_t>(WholeRecordsAt(file) * file.record_size);
  for (;;) {
    if (ftruncate(file.descriptor, length) == 0) return;
    if (errno != EINTR) break;
  }
  SetFromErrno(errno);
}

void FlushData(RecordFile& file) { Flush(file, fdatasync); }

void FlushFile(RecordFile& file) { Flush(file, fsync); }

void CloseFile(RecordFile& file) {
  if (!file.is_open) return;
  // Not retried after EINTR: on Linux the descriptor is gone whatever close returned.
  close(file.descriptor);
  file.is_open = false;
  file.descriptor = -1;
}
