#include "platform/run_end.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/posix_io.h"

namespace {

constexpr int kTraceLinesOnTerminal = 9;
constexpr int kTraceLinesElsewhere = 257;

ErrorStopReport error_stop_report = nullptr;

// The executable's load address; code outside it (the C library's start-up) is not ours.
const void* ExecutableBase() {
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(&ExecutableBase), &info) == 0) return nullptr;
  return info.dli_fbase;
}

bool InExecutable(const void* address, const void* base) {
  Dl_info info;
  return dladdr(address, &info) != 0 && info.dli_fbase == base;
}

std::uint32_t OffsetOf(const void* address, const void* base) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(base));
}

void WriteOutputLine(const char* line, int length) {
  if (length > 0) WriteWhole(1, line, static_cast<std::size_t>(length));  // refused: dropped
}

}  // namespace

void EndRun(int status) {
  ShutDownConsole();
  std::exit(status & 0xFF);
}

void ReportErrorStopsWith(ErrorStopReport report) { error_stop_report = report; }

void ErrorStop(IoError error, const void* check_address) {
  ShutDownConsole();
  if (error_stop_report != nullptr) {
    error_stop_report(error, LastFailedFile());
    std::exit(error & 0xFF);
  }

  const void* base = ExecutableBase();
  char line[64];
  WriteOutputLine(line, std::snprintf(line, sizeof line, "Runtime error %u at 0x%08X\n",
                                      static_cast<unsigned>(error), OffsetOf(check_address, base)));

  void* frames[kTraceLinesElsewhere + 8];
  const int frame_count = backtrace(frames, static_cast<int>(sizeof frames / sizeof frames[0]));
  // The trace starts at the failing check: the frames of this function and CheckIo go.
  int first = 0;
  while (first < frame_count && frames[first] != check_address) ++first;
  const int limit = isatty(1) ? kTraceLinesOnTerminal : kTraceLinesElsewhere;
  int written = 0;
  if (first == frame_count) {  // not found as a return address: report the check alone
    WriteOutputLine(line,
                    std::snprintf(line, sizeof line, "  0x%08X\n", OffsetOf(check_address, base)));
    written = limit;
  }
  for (int i = first; i < frame_count && written < limit; ++i, ++written) {
    if (!InExecutable(frames[i], base)) break;
    WriteOutputLine(line,
                    std::snprintf(line, sizeof line, "  0x%08X\n", OffsetOf(frames[i], base)));
  }
  WriteOutputLine("\n", 1);
  std::exit(error & 0xFF);
}
