// Loaded into the utility with LD_PRELOAD by the fault campaign: counts the file operations
// the run makes on the BBS's files and makes a chosen one of them fail.
//
// Counted: every open of a path outside /dev, /proc and /sys (the reopen of closed standard
// streams on /dev/null is not the run's work), and pread, pwrite, ftruncate, fstat, fdatasync,
// fsync and close on a descriptor that such an open returned. Console I/O on descriptors 0-2
// is never counted.
//
// Environment:
//   TOLVANEX_FAULT_LOG   each counted call is appended as a line "<number> <call> <path>"
//   TOLVANEX_FAULT_AT    the 1-based number of the counted call that fails (0 or unset: none)
//   TOLVANEX_FAULT_KIND  an errno value to fail with, or "short": a read or write moves half of
//                        the bytes asked for (the caller must ask again for the rest)
//
// A failing close still releases the descriptor, as Linux does. A failing call otherwise
// touches nothing: an open creates no descriptor, a write writes no byte.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTrackedRoom = 1024;
constexpr int kPathRoom = 512;

char tracked_path[kTrackedRoom][kPathRoom];
bool tracked[kTrackedRoom];

bool configured = false;
long fail_at = 0;
int fail_errno = 0;
bool fail_short = false;
int log_descriptor = -1;
long calls = 0;

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
using FtruncateFunction = int (*)(int, off_t);
using FstatFunction = int (*)(int, struct stat*);
using FxstatFunction = int (*)(int, int, struct stat*);
using CloseFunction = int (*)(int);
using FlushFunction = int (*)(int);

void Configure() {
  if (configured) return;
  configured = true;
  if (const char* at = std::getenv("TOLVANEX_FAULT_AT")) fail_at = std::strtol(at, nullptr, 10);
  if (const char* kind = std::getenv("TOLVANEX_FAULT_KIND")) {
    if (std::strcmp(kind, "short") == 0) {
      fail_short = true;
    } else {
      fail_errno = static_cast<int>(std::strtol(kind, nullptr, 10));
    }
  }
  if (const char* log = std::getenv("TOLVANEX_FAULT_LOG")) {
    static const OpenFunction real_open = Next<OpenFunction>("open");
    const int descriptor = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor >= 0) {
      // Kept clear of the low numbers, which the run's own files and streams take.
      log_descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 900);
      Next<CloseFunction>("close")(descriptor);
    }
  }
}

bool IsTracked(int descriptor) {
  return descriptor >= 0 && descriptor < kTrackedRoom && tracked[descriptor];
}

bool IsCountedPath(const char* path) {
  return path != nullptr && std::strncmp(path, "/dev/", 5) != 0 &&
         std::strncmp(path, "/proc/", 6) != 0 && std::strncmp(path, "/sys/", 5) != 0;
}

// Counts one call and tells whether it is the one that fails.
bool CountCall(const char* call, const char* path) {
  Configure();
  ++calls;
  if (log_descriptor >= 0) {
    char line[kPathRoom + 64];
    const int length = std::snprintf(line, sizeof line, "%ld %s %s\n", calls, call, path);
    if (length > 0) {
      const ssize_t ignored = write(log_descriptor, line, static_cast<size_t>(length));
      (void)ignored;
    }
  }
  return calls == fail_at;
}

int Fail() {
  errno = fail_errno;
  return -1;
}

int OpenCounted(const char* name, const char* path, int flags, mode_t mode) {
  static const OpenFunction real_open = Next<OpenFunction>(name);
  if (!IsCountedPath(path)) return real_open(path, flags, mode);
  if (CountCall("open", path) && !fail_short) return Fail();
  const int descriptor = real_open(path, flags, mode);
  if (descriptor >= 0 && descriptor < kTrackedRoom) {
    tracked[descriptor] = true;
    std::snprintf(tracked_path[descriptor], kPathRoom, "%s", path);
  }
  return descriptor;
}

mode_t ModeArgument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return static_cast<mode_t>(va_arg(arguments, unsigned int));
  }
  return 0;
}

ssize_t PreadCounted(const char* name, int descriptor, void* buffer, size_t size,
                     off_t offset) {
  static const PreadFunction real_pread = Next<PreadFunction>(name);
  if (!IsTracked(descriptor)) return real_pread(descriptor, buffer, size, offset);
  if (CountCall("pread", tracked_path[descriptor])) {
    if (!fail_short) return Fail();
    if (size > 1) size /= 2;
  }
  return real_pread(descriptor, buffer, size, offset);
}

ssize_t PwriteCounted(const char* name, int descriptor, const void* buffer, size_t size,
                      off_t offset) {
  static const PwriteFunction real_pwrite = Next<PwriteFunction>(name);
  if (!IsTracked(descriptor)) return real_pwrite(descriptor, buffer, size, offset);
  if (CountCall("pwrite", tracked_path[descriptor])) {
    if (!fail_short) return Fail();
    if (size > 1) size /= 2;
  }
  return real_pwrite(descriptor, buffer, size, offset);
}

int FtruncateCounted(const char* name, int descriptor, off_t length) {
  static const FtruncateFunction real_ftruncate = Next<FtruncateFunction>(name);
  if (IsTracked(descriptor) && CountCall("ftruncate", tracked_path[descriptor]) && !fail_short) {
    return Fail();
  }
  return real_ftruncate(descriptor, length);
}

int FstatCounted(const char* name, int descriptor, struct stat* status) {
  static const FstatFunction real_fstat = Next<FstatFunction>(name);
  if (IsTracked(descriptor) && CountCall("fstat", tracked_path[descriptor]) && !fail_short) {
    return Fail();
  }
  return real_fstat(descriptor, status);
}

// fdatasync and fsync, logged under their own names. A failing flush writes nothing out.
int FlushCounted(const char* name, FlushFunction real_flush, int descriptor) {
  if (IsTracked(descriptor) && CountCall(name, tracked_path[descriptor]) && !fail_short) {
    return Fail();
  }
  return real_flush(descriptor);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenCounted("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenCounted("open64", path, flags, mode);
}

ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
  return PreadCounted("pread", descriptor, buffer, size, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t size, off_t offset) {
  return PreadCounted("pread64", descriptor, buffer, size, offset);
}

ssize_t pwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
  return PwriteCounted("pwrite", descriptor, buffer, size, offset);
}

ssize_t pwrite64(int descriptor, const void* buffer, size_t size, off_t offset) {
  return PwriteCounted("pwrite64", descriptor, buffer, size, offset);
}

int ftruncate(int descriptor, off_t length) {
  return FtruncateCounted("ftruncate", descriptor, length);
}

int ftruncate64(int descriptor, off_t length) {
  return FtruncateCounted("ftruncate64", descriptor, length);
}

int fstat(int descriptor, struct stat* status) {
  return FstatCounted("fstat", descriptor, status);
}

int fstat64(int descriptor, struct stat64* status) {
  // The same layout as struct stat on 64-bit Linux.
  return FstatCounted("fstat64", descriptor, reinterpret_cast<struct stat*>(status));
}

// What binaries built against a glibc older than 2.33 call for fstat.
int __fxstat64(int version, int descriptor, struct stat* status) {
  static const FxstatFunction real_fxstat = Next<FxstatFunction>("__fxstat64");
  if (IsTracked(descriptor) && CountCall("fstat", tracked_path[descriptor]) && !fail_short) {
    return Fail();
  }
  return real_fxstat(version, descriptor, status);
}

int fdatasync(int descriptor) {
  static const FlushFunction real_fdatasync = Next<FlushFunction>("fdatasync");
  return FlushCounted("fdatasync", real_fdatasync, descriptor);
}

int fsync(int descriptor) {
  static const FlushFunction real_fsync = Next<FlushFunction>("fsync");
  return FlushCounted("fsync", real_fsync, descriptor);
}

int close(int descriptor) {
  static const CloseFunction real_close = Next<CloseFunction>("close");
  if (!IsTracked(descriptor)) return real_close(descriptor);
  tracked[descriptor] = false;
  const bool fails = CountCall("close", tracked_path[descriptor]) && !fail_short;
  const int result = real_close(descriptor);
  return fails ? Fail() : result;
}

}  // extern "C"
