/*
 * Wraps the system calls so that an interrupting signal does not surface as a failure. A
 * descriptor from OpenRetrying can go straight through AboveStandardStreams, which passes -1 and
 * its errno on, so one check covers both. The positioned transfers leave the descriptor's own
 * offset alone; both whole writes share WriteAll and differ in the call they hand it.
 */
#include "platform/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int AboveStandardStreams(int descriptor) {
  if (descriptor < 0 || descriptor > 2) return descriptor;
  // Takes the lowest free descriptor from 3 up: with 3 and 4 in use, 1 becomes 5. If this fails,
  // the original is still closed and -1 returned.
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  // close may overwrite the errno of a failed duplication.
  const int saved_errno = errno;
  close(descriptor);
  errno = saved_errno;
  return moved;
}

int OpenRetrying(int directory, const char* path, int flags, mode_t mode) {
  for (;;) {
    const int descriptor =
        directory == AT_FDCWD ? open(path, flags, mode) : openat(directory, path, flags, mode);
    if (descriptor >= 0 || errno != EINTR) return descriptor;
  }
}

int ReadWholeAt(int descriptor, void* buffer, std::size_t size, off_t offset,
                std::size_t* transferred) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // If 1000 of 4096 bytes at offset 8192 came, the next call asks for 3096 at 9192.
    const ssize_t got =
        pread(descriptor, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      *transferred = done;
      return errno;
    }
    // The end of the file is no error: the caller must compare `*transferred` with `size`.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  *transferred = done;
  return 0;
}

namespace {

// Carries on after EINTR and after partial writes; `write_at` writes at most `size` bytes
// from `bytes`, `done` bytes into the whole.
template <typename WriteAt>
int WriteAll(const void* buffer, std::size_t size, WriteAt write_at) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = write_at(bytes + done, size - done, done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, a write that keeps returning 0 would loop forever.
    if (put == 0) return ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace

int WriteWholeAt(int descriptor, const void* buffer, std::size_t size, off_t offset) {
  return WriteAll(buffer, size,
                  [&](const unsigned char* bytes, std::size_t count, std::size_t done) {
                    return pwrite(descriptor, bytes, count, offset + static_cast<off_t>(done));
                  });
}

int WriteWhole(int descriptor, const void* buffer, std::size_t size) {
  // `done` goes unused, since write itself moves on.
  return WriteAll(buffer, size, [&](const unsigned char* bytes, std::size_t count, std::size_t) {
    return write(descriptor, bytes, count);
  });
}

ssize_t ReadSome(int descriptor, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(descriptor, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}
