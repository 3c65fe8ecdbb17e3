#include "platform/posix_io.h"

#include <unistd.h>

#include <cerrno>

int ReadWholeAt(int descriptor, void* buffer, std::size_t size, off_t offset,
                std::size_t* transferred) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(descriptor, bytes + done, size - done,
                              offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      *transferred = done;
      return errno;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  *transferred = done;
  return 0;
}

int WriteWholeAt(int descriptor, const void* buffer, std::size_t size, off_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = pwrite(descriptor, bytes + done, size - done,
                               offset + static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

int WriteWhole(int descriptor, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = write(descriptor, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

ssize_t ReadSome(int descriptor, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(descriptor, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}
