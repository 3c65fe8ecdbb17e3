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
//   An open with O_PATH (a look that opens nothing) is the counted open of its file; its
//   descriptor's own calls are not counted, and the reopen of it through /proc/self/fd/N is
//   logged as an open of the file's path, not counted, and gives the descriptor whose calls
//   are.
//
//   TOLVANEX_OPEN_LOG    every open of any path, counted or not, is appended as a line
//                        "<flags in octal> <path>", so a test can tell how each file was opened;
//                        openat too (not counted), its relative path behind the directory's
//                        own when it is given by a descriptor
//   TOLVANEX_OPEN_OUTCOMES  the same, with how each open ended: "<flags in octal> <outcome>
//                        <path>", the outcome the descriptor or minus the errno value
//
//   TOLVANEX_BENEATH_LOG every open relative to a directory's descriptor (openat, and openat2
//                        through syscall) that opened something is appended as a line
//                        "<call> <the path of what it opened>", read back from the new
//                        descriptor: where such an open led, whatever links it followed
//   TOLVANEX_FAULT_READ_BENEATH  an errno value: every pread through a descriptor that an open
//                        relative to a directory's descriptor returned (a backup's saved
//                        copy), or a reopen of one through /proc/self/fd, fails with it
//   TOLVANEX_FAULT_OPENAT2  an errno value: every openat2 made through syscall fails with it
//                        (38, ENOSYS: as on a kernel or an emulator without the call)
//
//   TOLVANEX_SWAP_NAME, TOLVANEX_SWAP_WITH
//                        two paths: right after each look at SWAP_NAME (a stat of it, or an
//                        open of it with O_PATH), the two names are exchanged in one rename,
//                        as a rename race would exchange them between a look and an open
//   TOLVANEX_SWAP_AT     "path": only after an O_PATH open of SWAP_NAME, not after a stat
//   TOLVANEX_OPENED_TARGETS  every open that opened something, those with O_PATH aside, is
//                        appended as a line "<flags in octal> <what the descriptor reaches>",
//                        read back from the descriptor whatever name or link led there
//
//   TOLVANEX_SHRINK_AT, TOLVANEX_SHRINK_TO
//                        "<n> <path>" and a byte count: right before the n-th fstat of a
//                        descriptor that a counted open of <path> returned, the file is cut to
//                        that many bytes, as another writer shortening it would
//
//   TOLVANEX_FAULT_RMDIR        an errno value: every removal of a directory (rmdir, unlinkat
//                               with AT_REMOVEDIR) fails with it, as for a mount point
//
//   TOLVANEX_FAULT_DEV_NULL     an errno value: every open of /dev/null fails with it, as in a
//                               chroot or container without /dev
//   TOLVANEX_FAULT_FLOCK        an errno value: the first flock call fails with it, as on a file
//                               system that keeps no locks (not counted among the operations)
//   TOLVANEX_FAULT_FLOCK_AT     n: the n-th flock call fails instead of the first
//   TOLVANEX_FAULT_OPEN_DIRECTORY
//                               an errno value: every open asking for a directory (O_DIRECTORY)
//                               fails with it, as for a directory this user may not read
//   TOLVANEX_FAULT_SIGNAL_AT_TCSETATTR
//                               n: SIGTERM is raised at the start of the n-th tcsetattr call,
//                               before the modes are set (once; the call then goes on)
//   TOLVANEX_FAULT_STATX        an errno value: every statx call fails with it, as on a kernel
//                               without statx (ENOSYS); or "no-id": statx answers without the
//                               mount id (STATX_MNT_ID left out, as on kernels before 5.8); or
//                               "zero-id": with the flag set and the id 0, as qemu-user answers
//   TOLVANEX_FAULT_FDINFO       an errno value: every open under /proc/self/fdinfo/ fails with
//                               it, as on a kernel or in a chroot without those entries
//
// A failing close still releases the descriptor, as Linux does. A failing call otherwise
// touches nothing: an open creates no descriptor, a write writes no byte.

// Both the plain and the 64-bit entry points are defined here by name (open and open64, fstat
// and __fstat64_time64, ...): the build's large-file macros would turn the plain declarations
// into the 64-bit ones, so they are off in this file.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <termios.h>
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
bool looked[kTrackedRoom];  // an O_PATH descriptor of a counted open; its path in tracked_path

bool configured = false;
long fail_at = 0;
int fail_errno = 0;
bool fail_short = false;
int dev_null_errno = 0;
int rmdir_errno = 0;
long signal_at_tcsetattr = 0;
long tcsetattr_calls = 0;
int flock_errno = 0;
long flock_fail_at = 1;
long flock_calls = 0;
int open_directory_errno = 0;
int statx_errno = 0;
bool statx_without_id = false;
bool statx_zero_id = false;
int fdinfo_errno = 0;
int log_descriptor = -1;
int open_log_descriptor = -1;
int open_outcomes_descriptor = -1;
int beneath_log_descriptor = -1;
int opened_targets_descriptor = -1;
const char* swap_name = nullptr;
long shrink_at = 0;
char shrink_path[kPathRoom] = {};
long shrink_to = 0;
long shrink_fstats = 0;
const char* swap_with = nullptr;
bool swap_after_stat = true;
int openat2_errno = 0;
int read_beneath_errno = 0;
bool opened_beneath[kTrackedRoom];
long calls = 0;

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
// Offsets as the widest of the two ABIs: an off_t argument converts to it without loss, and
// each real function is called through a pointer of its own type.
using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using Pread64Function = ssize_t (*)(int, void*, size_t, off64_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
using Pwrite64Function = ssize_t (*)(int, const void*, size_t, off64_t);
using FtruncateFunction = int (*)(int, off_t);
using Ftruncate64Function = int (*)(int, off64_t);
// The stat buffer is only passed on, so its layout (which differs between the entry points on
// 32-bit targets) does not matter here.
using FstatFunction = int (*)(int, void*);
using FxstatFunction = int (*)(int, int, void*);
using CloseFunction = int (*)(int);
using FlushFunction = int (*)(int);
using FlockFunction = int (*)(int, int);

// Kept clear of the low numbers, which the run's own files and streams take.
int OpenLog(const char* variable, int lowest) {
  const char* log = std::getenv(variable);
  if (log == nullptr) return -1;
  static const OpenFunction real_open = Next<OpenFunction>("open");
  const int descriptor = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descriptor < 0) return -1;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, lowest);
  Next<CloseFunction>("close")(descriptor);
  return moved;
}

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
  if (const char* error = std::getenv("TOLVANEX_FAULT_RMDIR")) {
    rmdir_errno = static_cast<int>(std::strtol(error, nullptr, 10));
  }
  if (const char* error = std::getenv("TOLVANEX_FAULT_DEV_NULL")) {
    dev_null_errno = static_cast<int>(std::strtol(error, nullptr, 10));
  }
  if (const char* error = std::getenv("TOLVANEX_FAULT_FLOCK")) {
    flock_errno = static_cast<int>(std::strtol(error, nullptr, 10));
  }
  if (const char* at = std::getenv("TOLVANEX_FAULT_FLOCK_AT")) {
    flock_fail_at = std::strtol(at, nullptr, 10);
  }
  if (const char* error = std::getenv("TOLVANEX_FAULT_OPEN_DIRECTORY")) {
    open_directory_errno = static_cast<int>(std::strtol(error, nullptr, 10));
  }
  if (const char* statx_fault = std::getenv("TOLVANEX_FAULT_STATX")) {
    statx_without_id = std::strcmp(statx_fault, "no-id") == 0;
    statx_zero_id = std::strcmp(statx_fault, "zero-id") == 0;
    if (!statx_without_id && !statx_zero_id) {
      statx_errno = static_cast<int>(std::strtol(statx_fault, nullptr, 10));
    }
  }
  if (const char* error = std::getenv("TOLVANEX_FAULT_FDINFO")) {
    fdinfo_errno = static_cast<int>(std::strtol(error, nullptr, 10));
  }
  if (const char* error = std::getenv("TOLVANEX_FAULT_READ_BENEATH")) {
    read_beneath_errno = static_cast<int>(std::strtol(error, nullptr, 10));
  }
  if (const char* error = std::getenv("TOLVANEX_FAULT_OPENAT2")) {
    openat2_errno = static_cast<int>(std::strtol(error, nullptr, 10));
  }
  if (const char* at = std::getenv("TOLVANEX_FAULT_SIGNAL_AT_TCSETATTR")) {
    signal_at_tcsetattr = std::strtol(at, nullptr, 10);
  }
  log_descriptor = OpenLog("TOLVANEX_FAULT_LOG", 900);
  open_log_descriptor = OpenLog("TOLVANEX_OPEN_LOG", 901);
  open_outcomes_descriptor = OpenLog("TOLVANEX_OPEN_OUTCOMES", 902);
  beneath_log_descriptor = OpenLog("TOLVANEX_BENEATH_LOG", 903);
  opened_targets_descriptor = OpenLog("TOLVANEX_OPENED_TARGETS", 904);
  if (const char* at = std::getenv("TOLVANEX_SHRINK_AT")) {
    char* path = nullptr;
    shrink_at = std::strtol(at, &path, 10);
    if (path != nullptr && *path == ' ')
      std::snprintf(shrink_path, sizeof shrink_path, "%s", path + 1);
  }
  if (const char* to = std::getenv("TOLVANEX_SHRINK_TO")) shrink_to = std::strtol(to, nullptr, 10);
  swap_name = std::getenv("TOLVANEX_SWAP_NAME");
  swap_with = std::getenv("TOLVANEX_SWAP_WITH");
  if (const char* at = std::getenv("TOLVANEX_SWAP_AT")) {
    swap_after_stat = std::strcmp(at, "path") != 0;
  }
}

// After a look at the name to swap: the two names change places.
void SwapAfterLook(const char* path, bool by_stat) {
  Configure();
  if (swap_name == nullptr || swap_with == nullptr || path == nullptr) return;
  if (std::strcmp(path, swap_name) != 0 || (by_stat && !swap_after_stat)) return;
  const int saved_errno = errno;
  syscall(SYS_renameat2, AT_FDCWD, swap_name, AT_FDCWD, swap_with, 2 /* RENAME_EXCHANGE */);
  errno = saved_errno;
}

// Appends "<head> <what the descriptor reaches>" to `log`, read back from the descriptor.
void LogWhatItReaches(int log, long descriptor, const char* head) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%ld", descriptor);
  char target[kPathRoom];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return;
  target[length] = '\0';
  char line[kPathRoom + 32];
  const int written = std::snprintf(line, sizeof line, "%s %s\n", head, target);
  if (written > 0) {
    const ssize_t ignored = write(log, line, static_cast<size_t>(written));
    (void)ignored;
  }
}

void LogTarget(int flags, int descriptor) {
  Configure();
  if (opened_targets_descriptor < 0 || descriptor < 0 || (flags & O_PATH) != 0) return;
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(flags));
  LogWhatItReaches(opened_targets_descriptor, descriptor, mode);
}

void LogOpen(const char* path, int flags, int outcome) {
  Configure();
  if (open_log_descriptor < 0 && open_outcomes_descriptor < 0) return;
  // A line end in a name would start a line of its own: it is written as \n.
  char shown[kPathRoom];
  std::size_t used = 0;
  for (const char* c = path == nullptr ? "(null)" : path; *c != '\0' && used + 3 < kPathRoom; ++c) {
    if (*c == '\n') {
      shown[used++] = '\\';
      shown[used++] = 'n';
    } else {
      shown[used++] = *c;
    }
  }
  shown[used] = '\0';
  char line[kPathRoom + 32];
  const auto mode = static_cast<unsigned>(flags);
  if (open_log_descriptor >= 0) {
    const int length = std::snprintf(line, sizeof line, "%o %s\n", mode, shown);
    if (length > 0) {
      const ssize_t ignored = write(open_log_descriptor, line, static_cast<size_t>(length));
      (void)ignored;
    }
  }
  if (open_outcomes_descriptor >= 0) {
    const int length = std::snprintf(line, sizeof line, "%o %d %s\n", mode, outcome, shown);
    if (length > 0) {
      const ssize_t ignored = write(open_outcomes_descriptor, line, static_cast<size_t>(length));
      (void)ignored;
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

// A reopen through /proc/self/fd/N of a look that a counted open returned: the file's own
// path, else `path` itself.
const char* ReopenedPath(const char* path) {
  constexpr char kOwnDescriptors[] = "/proc/self/fd/";
  if (path == nullptr || std::strncmp(path, kOwnDescriptors, sizeof kOwnDescriptors - 1) != 0) {
    return path;
  }
  char* end = nullptr;
  const long descriptor = std::strtol(path + sizeof kOwnDescriptors - 1, &end, 10);
  if (end == nullptr || *end != '\0' || descriptor < 0 || descriptor >= kTrackedRoom ||
      !looked[descriptor]) {
    return path;
  }
  return tracked_path[descriptor];
}

// Whether `path` reopens, through /proc/self/fd/N, a descriptor that an open relative to a
// directory's descriptor returned: the reopened one reads the same saved copy.
bool ReopensBeneath(const char* path) {
  constexpr char kOwnDescriptors[] = "/proc/self/fd/";
  if (path == nullptr || std::strncmp(path, kOwnDescriptors, sizeof kOwnDescriptors - 1) != 0) {
    return false;
  }
  char* end = nullptr;
  const long descriptor = std::strtol(path + sizeof kOwnDescriptors - 1, &end, 10);
  return end != nullptr && *end == '\0' && descriptor >= 0 && descriptor < kTrackedRoom &&
         opened_beneath[descriptor];
}

// The open itself, or the failure the environment asks for.
int OpenOrFail(OpenFunction real_open, const char* given_path, int flags, mode_t mode) {
  const char* path = ReopenedPath(given_path);
  if (path != given_path) return real_open(given_path, flags, mode);
  Configure();
  if (dev_null_errno != 0 && path != nullptr && std::strcmp(path, "/dev/null") == 0) {
    errno = dev_null_errno;
    return -1;
  }
  if (open_directory_errno != 0 && (flags & O_DIRECTORY) != 0) {
    errno = open_directory_errno;
    return -1;
  }
  if (fdinfo_errno != 0 && path != nullptr && std::strncmp(path, "/proc/self/fdinfo/", 18) == 0) {
    errno = fdinfo_errno;
    return -1;
  }
  if (!IsCountedPath(path)) return real_open(given_path, flags, mode);
  if (CountCall("open", path) && !fail_short) return Fail();
  return real_open(given_path, flags, mode);
}

int OpenCounted(const char* name, const char* given_path, int flags, mode_t mode) {
  static const OpenFunction real_open = Next<OpenFunction>(name);
  // Copied before the open: the new descriptor's slot may be the one whose path it names.
  char path_room[kPathRoom] = {};
  const char* const reopened = ReopenedPath(given_path);
  if (reopened != nullptr) std::snprintf(path_room, sizeof path_room, "%s", reopened);
  const char* const path = reopened == nullptr ? nullptr : path_room;
  const int descriptor = OpenOrFail(real_open, given_path, flags, mode);
  LogTarget(flags, descriptor);
  if (descriptor >= 0 && (flags & O_PATH) != 0) SwapAfterLook(given_path, false);
  const int saved_errno = errno;
  LogOpen(path, flags, descriptor >= 0 ? descriptor : -saved_errno);
  errno = saved_errno;
  if (descriptor >= 0 && descriptor < kTrackedRoom) {
    opened_beneath[descriptor] = ReopensBeneath(given_path);
    looked[descriptor] = false;
  }
  if (descriptor >= 0 && IsCountedPath(path) && descriptor < kTrackedRoom) {
    const bool look = (flags & O_PATH) != 0;
    tracked[descriptor] = !look;
    looked[descriptor] = look;
    std::snprintf(tracked_path[descriptor], kPathRoom, "%s", path);
  }
  return descriptor;
}

// The path of an open relative to `directory`, for the open log: the directory's own path
// before it when it is given by a descriptor.
const char* JoinedPath(int directory, const char* path, char (&joined)[kPathRoom]) {
  if (path == nullptr || path[0] == '/' || directory == AT_FDCWD) return path;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
  const ssize_t length = readlink(link, joined, sizeof joined - 2);
  if (length <= 0) return path;
  joined[length] = '\0';
  std::snprintf(joined + length, sizeof joined - static_cast<std::size_t>(length), "/%s", path);
  return joined;
}

// Where an open relative to a directory's descriptor led, read back from what it opened.
void LogBeneath(const char* call, int directory, const char* path, long descriptor) {
  Configure();
  if (descriptor >= 0 && descriptor < kTrackedRoom) {
    opened_beneath[descriptor] = directory != AT_FDCWD && path != nullptr && path[0] != '/';
  }
  if (beneath_log_descriptor < 0 || descriptor < 0 || directory == AT_FDCWD || path == nullptr ||
      path[0] == '/') {
    return;
  }
  LogWhatItReaches(beneath_log_descriptor, descriptor, call);
}

// An openat is logged, never counted: the run reaches its files by open.
int OpenAtLogged(const char* name, int directory, const char* path, int flags, mode_t mode) {
  using OpenAtFunction = int (*)(int, const char*, int, ...);
  const auto real_openat = Next<OpenAtFunction>(name);
  char joined[kPathRoom];
  const char* logged = JoinedPath(directory, path, joined);
  const int descriptor = real_openat(directory, path, flags, mode);
  LogTarget(flags, descriptor);
  if (descriptor >= 0 && (flags & O_PATH) != 0 && directory == AT_FDCWD) {
    SwapAfterLook(path, false);
  }
  const int saved_errno = errno;
  LogOpen(logged, flags, descriptor >= 0 ? descriptor : -saved_errno);
  LogBeneath("openat", directory, path, descriptor);
  errno = saved_errno;
  return descriptor;
}

mode_t ModeArgument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return static_cast<mode_t>(va_arg(arguments, unsigned int));
  }
  return 0;
}

// For a read or write: -1 when this call fails, else the size to pass on (halved for a short
// transfer).
ssize_t TransferSize(const char* call, int descriptor, size_t size) {
  if (std::strcmp(call, "pread") == 0 && read_beneath_errno != 0 && descriptor >= 0 &&
      descriptor < kTrackedRoom && opened_beneath[descriptor]) {
    errno = read_beneath_errno;
    return -1;
  }
  if (!IsTracked(descriptor) || !CountCall(call, tracked_path[descriptor])) {
    return static_cast<ssize_t>(size);
  }
  if (!fail_short) return Fail();
  return static_cast<ssize_t>(size > 1 ? size / 2 : size);
}

// Before an fstat: the file shortened by another writer, once, where the environment asks.
void ShrinkBeforeCount(int descriptor) {
  Configure();
  if (shrink_at == 0 || !IsTracked(descriptor) ||
      std::strcmp(tracked_path[descriptor], shrink_path) != 0 || ++shrink_fstats != shrink_at) {
    return;
  }
  static const auto real = Next<int (*)(int, off64_t)>("ftruncate64");
  const int saved_errno = errno;
  real(descriptor, shrink_to);
  errno = saved_errno;
}

// True when this call, which moves no data, fails.
bool Fails(const char* call, int descriptor) {
  if (std::strcmp(call, "fstat") == 0) ShrinkBeforeCount(descriptor);
  return IsTracked(descriptor) && CountCall(call, tracked_path[descriptor]) && !fail_short;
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

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAtLogged("openat", directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAtLogged("openat64", directory, path, flags, mode);
}

// Each call under every name a program may reach it by: the plain one, the 64-bit offset one
// that -D_FILE_OFFSET_BITS=64 selects on 32-bit targets, and __fstat64_time64, what fstat
// becomes there with -D_TIME_BITS=64.

ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
  static const PreadFunction real = Next<PreadFunction>("pread");
  const ssize_t passed = TransferSize("pread", descriptor, size);
  return passed < 0 ? passed : real(descriptor, buffer, static_cast<size_t>(passed), offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t size, off64_t offset) {
  static const Pread64Function real = Next<Pread64Function>("pread64");
  const ssize_t passed = TransferSize("pread", descriptor, size);
  return passed < 0 ? passed : real(descriptor, buffer, static_cast<size_t>(passed), offset);
}

ssize_t pwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
  static const PwriteFunction real = Next<PwriteFunction>("pwrite");
  const ssize_t passed = TransferSize("pwrite", descriptor, size);
  return passed < 0 ? passed : real(descriptor, buffer, static_cast<size_t>(passed), offset);
}

ssize_t pwrite64(int descriptor, const void* buffer, size_t size, off64_t offset) {
  static const Pwrite64Function real = Next<Pwrite64Function>("pwrite64");
  const ssize_t passed = TransferSize("pwrite", descriptor, size);
  return passed < 0 ? passed : real(descriptor, buffer, static_cast<size_t>(passed), offset);
}

int ftruncate(int descriptor, off_t length) {
  static const FtruncateFunction real = Next<FtruncateFunction>("ftruncate");
  return Fails("ftruncate", descriptor) ? Fail() : real(descriptor, length);
}

int ftruncate64(int descriptor, off64_t length) {
  static const Ftruncate64Function real = Next<Ftruncate64Function>("ftruncate64");
  return Fails("ftruncate", descriptor) ? Fail() : real(descriptor, length);
}

int fstat(int descriptor, struct stat* status) {
  static const FstatFunction real = Next<FstatFunction>("fstat");
  return Fails("fstat", descriptor) ? Fail() : real(descriptor, status);
}

int fstat64(int descriptor, struct stat64* status) {
  static const FstatFunction real = Next<FstatFunction>("fstat64");
  return Fails("fstat", descriptor) ? Fail() : real(descriptor, status);
}

int __fstat64_time64(int descriptor, void* status) {
  static const FstatFunction real = Next<FstatFunction>("__fstat64_time64");
  return Fails("fstat", descriptor) ? Fail() : real(descriptor, status);
}

// What binaries built against a glibc older than 2.33 call for fstat.
int __fxstat64(int version, int descriptor, struct stat* status) {
  static const FxstatFunction real = Next<FxstatFunction>("__fxstat64");
  return Fails("fstat", descriptor) ? Fail() : real(version, descriptor, status);
}

// A look by name, after which the name may be swapped.
using StatFunction = int (*)(const char*, void*);

int stat(const char* path, struct stat* status) {
  static const StatFunction real = Next<StatFunction>("stat");
  const int result = real(path, status);
  SwapAfterLook(path, true);
  return result;
}

int stat64(const char* path, struct stat64* status) {
  static const StatFunction real = Next<StatFunction>("stat64");
  const int result = real(path, status);
  SwapAfterLook(path, true);
  return result;
}

int __stat64_time64(const char* path, void* status) {
  static const StatFunction real = Next<StatFunction>("__stat64_time64");
  const int result = real(path, status);
  SwapAfterLook(path, true);
  return result;
}

int rmdir(const char* path) {
  static const auto real = Next<int (*)(const char*)>("rmdir");
  Configure();
  if (rmdir_errno != 0) {
    errno = rmdir_errno;
    return -1;
  }
  return real(path);
}

int unlinkat(int directory, const char* path, int flags) {
  static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  Configure();
  if (rmdir_errno != 0 && (flags & AT_REMOVEDIR) != 0) {
    errno = rmdir_errno;
    return -1;
  }
  return real(directory, path, flags);
}

int fdatasync(int descriptor) {
  static const FlushFunction real_fdatasync = Next<FlushFunction>("fdatasync");
  return FlushCounted("fdatasync", real_fdatasync, descriptor);
}

int fsync(int descriptor) {
  static const FlushFunction real_fsync = Next<FlushFunction>("fsync");
  return FlushCounted("fsync", real_fsync, descriptor);
}

using TcsetattrFunction = int (*)(int, int, const struct termios*);

int flock(int descriptor, int operation) {
  static const FlockFunction real = Next<FlockFunction>("flock");
  Configure();
  if (flock_errno != 0 && ++flock_calls == flock_fail_at) {
    errno = flock_errno;
    return -1;
  }
  return real(descriptor, operation);
}

int tcsetattr(int descriptor, int when, const struct termios* modes) {
  static const TcsetattrFunction real = Next<TcsetattrFunction>("tcsetattr");
  Configure();
  if (++tcsetattr_calls == signal_at_tcsetattr) raise(SIGTERM);
  return real(descriptor, when, modes);
}

using StatxFunction = int (*)(int, const char*, int, unsigned int, struct statx*);

int statx(int directory, const char* path, int flags, unsigned int mask, struct statx* status) {
  static const StatxFunction real = Next<StatxFunction>("statx");
  Configure();
  if (statx_errno != 0) {
    errno = statx_errno;
    return -1;
  }
  const int result = real(directory, path, flags, mask, status);
  if (result == 0 && statx_without_id) status->stx_mask &= ~static_cast<unsigned int>(STATX_MNT_ID);
  if (result == 0 && (statx_without_id || statx_zero_id)) status->stx_mnt_id = 0;
  return result;
}

// syscall passes every other call on as it is; openat2 is logged as openat is, or fails with
// TOLVANEX_FAULT_OPENAT2. Six arguments are taken, as many as any call has: the C library's
// own syscall reads as many.
using SyscallFunction = long (*)(long, ...);

long syscall(long number, ...) {
  va_list arguments;
  va_start(arguments, number);
  long argument[6];
  for (long& each : argument) each = va_arg(arguments, long);
  va_end(arguments);
  static const SyscallFunction real = Next<SyscallFunction>("syscall");
#ifdef SYS_openat2
  if (number == SYS_openat2) {
    Configure();
    if (openat2_errno != 0) {
      errno = openat2_errno;
      return -1;
    }
    const auto directory = static_cast<int>(argument[0]);
    const auto* path = reinterpret_cast<const char*>(argument[1]);
    const auto* how = reinterpret_cast<const open_how*>(argument[2]);
    char joined[kPathRoom];
    const char* logged = JoinedPath(directory, path, joined);
    const long descriptor =
        real(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
    const int saved_errno = errno;
    LogOpen(logged, static_cast<int>(how->flags),
            descriptor >= 0 ? static_cast<int>(descriptor) : -saved_errno);
    LogBeneath("openat2", directory, path, descriptor);
    errno = saved_errno;
    return descriptor;
  }
#endif
  return real(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
}

int close(int descriptor) {
  static const CloseFunction real_close = Next<CloseFunction>("close");
  if (descriptor >= 0 && descriptor < kTrackedRoom) looked[descriptor] = false;
  if (!IsTracked(descriptor)) return real_close(descriptor);
  tracked[descriptor] = false;
  const bool fails = CountCall("close", tracked_path[descriptor]) && !fail_short;
  const int result = real_close(descriptor);
  return fails ? Fail() : result;
}

}  // extern "C"
