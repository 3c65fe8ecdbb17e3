/*
 * Keeps bytes in a newly created file, read and written at explicit offsets; failures come back as
 * the return value.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_io.h"

// O_EXCL makes an existing path, even a dangling symbolic link, fail with EEXIST instead of being
// reused.
IoError CreateScratch(const char* path, ScratchFile& file) {
  file = {};
  // Never one of the standard streams, which a child or a message would reach.
  const int descriptor = AboveStandardStreams(
      OpenRetrying(AT_FDCWD, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (descriptor < 0) return IoErrorFromErrno(errno);
  file.descriptor = descriptor;
  return kIoNone;
}

IoError WriteScratchAt(const ScratchFile& file, const void* bytes, std::size_t size,
                       std::int64_t offset) {
  const int error = WriteWholeAt(file.descriptor, bytes, size, static_cast<off_t>(offset));
  return error == 0 ? kIoNone : IoErrorFromErrno(error);
}

IoError ReadScratchAt(const ScratchFile& file, void* bytes, std::size_t size, std::int64_t offset) {
  std::size_t transferred = 0;
  const int error =
      ReadWholeAt(file.descriptor, bytes, size, static_cast<off_t>(offset), &transferred);
  if (error != 0) return IoErrorFromErrno(error);
  // Reaching the end of the file is no system error: 100 bytes asked at offset 40 of a 100-byte
  // file transfer 60, giving kIoShortRead.
  return transferred == size ? kIoNone : kIoShortRead;
}

IoError ScratchSize(const ScratchFile& file, std::int64_t& size) {
  struct stat status;
  if (fstat(file.descriptor, &status) != 0) return IoErrorFromErrno(errno);
  size = static_cast<std::int64_t>(status.st_size);
  return kIoNone;
}

void CloseScratch(ScratchFile& file) {
  if (file.descriptor >= 0) close(file.descriptor);
  // A second call then does nothing, rather than closing a number the system has since reused.
  file.descriptor = -1;
}
