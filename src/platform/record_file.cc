#include "platform/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/posix_io.h"
#include "platform/record_file_steps.h"

namespace {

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
  SetFromErrno(file, errno);
}

}  // namespace

void BindName(RecordFile& file, const CountedString& name) {
  file.name = name;
  file.is_open = false;
  file.descriptor = -1;
  file.position = 0;
}

IoError FirstWriteErrorOf(const RecordFile& file) {
  return file.read_only ? IoErrorFromErrno(EBADF) : kIoNone;
}

void SetFirstWriteErrorOn(const RecordFile& file, const CountedString& name) {
  if (file.read_only) SetSystemErrorOn(EBADF, name, true);
}

bool OwnerOf(RecordFile& file, std::uint32_t& owner) {
  struct stat status;
  if (!StatusOf(file, status)) return false;
  owner = static_cast<std::uint32_t>(status.st_uid);
  return true;
}

FileIdentity IdentityOf(RecordFile& file) {
  struct stat status;
  if (!StatusOf(file, status)) return {};
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          S_ISREG(status.st_mode)};
}

std::int64_t ByteCount(RecordFile& file) {
  struct stat status;
  if (!StatusOf(file, status)) return 0;
  return static_cast<std::int64_t>(status.st_size);
}

void ReadRecord(RecordFile& file, void* buffer) {
  if (!RequireOpen(file)) return;
  std::size_t transferred = 0;
  const int error = ReadWholeAt(file.descriptor, buffer, static_cast<std::size_t>(file.record_size),
                                static_cast<off_t>(file.position), &transferred);
  file.position += static_cast<std::int64_t>(transferred);
  if (error != 0) {
    SetFromErrno(file, error);
  } else if (transferred < static_cast<std::size_t>(file.record_size)) {
    SetIoErrorOn(kIoShortRead, file.name);
  }
}

void WriteRecord(RecordFile& file, const void* buffer) {
  if (!RequireOpen(file)) return;
  const int error =
      WriteWholeAt(file.descriptor, buffer, static_cast<std::size_t>(file.record_size),
                   static_cast<off_t>(file.position));
  if (error != 0) {
    SetFromErrno(file, error);
    return;
  }
  file.position += file.record_size;
}

std::int64_t RecordCount(RecordFile& file) { return ByteCount(file) / file.record_size; }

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
  SetFromErrno(file, errno);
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
