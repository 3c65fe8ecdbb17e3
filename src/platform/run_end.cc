#include "platform/run_end.h"

#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/posix_io.h"
#include "platform/termination_signals.h"

namespace {

constexpr int kTraceLinesOnTerminal = 9;
constexpr int kTraceLinesElsewhere = 257;
constexpr int kMostCodeSegments = 8;

ErrorStopReport error_stop_report = nullptr;
ErrorStopReport error_stop_explanation = nullptr;

// The executable as its own program headers describe it: where it was loaded (0 for one that
// is not position-independent) and the address ranges of its code. Taken from the headers
// rather than from the dynamic linker, because a static binary has no dynamic linker to ask.
struct ExecutableImage {
  std::uintptr_t base = 0;
  std::uintptr_t code_start[kMostCodeSegments] = {};
  std::uintptr_t code_end[kMostCodeSegments] = {};
  int code_segments = 0;
};

// The first object dl_iterate_phdr reports is the executable, in dynamic, static and
// static-pie binaries alike; returning 1 stops the walk there.
int TakeExecutable(dl_phdr_info* info, std::size_t, void* data) {
  auto* image = static_cast<ExecutableImage*>(data);
  image->base = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum && image->code_segments < kMostCodeSegments; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    image->code_start[image->code_segments] = info->dlpi_addr + header.p_vaddr;
    image->code_end[image->code_segments] = info->dlpi_addr + header.p_vaddr + header.p_memsz;
    ++image->code_segments;
  }
  return 1;
}

// Code outside the executable (the C library's start-up in a dynamic binary) is not ours.
bool InExecutable(const void* address, const ExecutableImage& image) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (int i = 0; i < image.code_segments; ++i) {
    if (at >= image.code_start[i] && at < image.code_end[i]) return true;
  }
  return false;
}

// A return address is the instruction after the call; one byte back lies inside the call
// itself, so addr2line names the line of the call (the failing check), not the line after it.
std::uint32_t CallSiteOffset(const void* return_address, const ExecutableImage& image) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(return_address) - 1 -
                                    image.base);
}

void WriteOutputLine(const char* line, int length) {
  if (length > 0) WriteWhole(1, line, static_cast<std::size_t>(length));  // refused: dropped
}

}  // namespace

void EndRun(int status) {
  ShutDownConsole();
  NoteEndingStatus(status & 0xFF);
  std::exit(status & 0xFF);
}

void PrepareErrorStop() {
  void* frames[2];
  backtrace(frames, 2);
}

void ReportErrorStopsWith(ErrorStopReport report) { error_stop_report = report; }

void ExplainErrorStopsWith(ErrorStopReport explain) { error_stop_explanation = explain; }

void ErrorStop(IoError error, const void* check_address) {
  ShutDownConsole();
  if (error_stop_report != nullptr) {
    error_stop_report(error, LastFailedFile());
    std::exit(error & 0xFF);
  }

  ExecutableImage image;
  dl_iterate_phdr(TakeExecutable, &image);
  char line[64];
  WriteOutputLine(
      line, std::snprintf(line, sizeof line, "Runtime error %u at 0x%08X\n",
                          static_cast<unsigned>(error), CallSiteOffset(check_address, image)));

  void* frames[kTraceLinesElsewhere + 8];
  const int frame_count = backtrace(frames, static_cast<int>(sizeof frames / sizeof frames[0]));
  // The trace starts at the failing check: the frames of this function and CheckIo go.
  int first = 0;
  while (first < frame_count && frames[first] != check_address) ++first;
  const int limit = isatty(1) ? kTraceLinesOnTerminal : kTraceLinesElsewhere;
  int written = 0;
  if (first == frame_count) {  // not found as a return address: report the check alone
    WriteOutputLine(
        line, std::snprintf(line, sizeof line, "  0x%08X\n", CallSiteOffset(check_address, image)));
    written = limit;
  }
  for (int i = first; i < frame_count && written < limit; ++i, ++written) {
    if (!InExecutable(frames[i], image)) break;
    WriteOutputLine(
        line, std::snprintf(line, sizeof line, "  0x%08X\n", CallSiteOffset(frames[i], image)));
  }
  WriteOutputLine("\n", 1);
  if (error_stop_explanation != nullptr) error_stop_explanation(error, LastFailedFile());
  std::exit(error & 0xFF);
}

// Kept out of line, and never reached by a jump, so that its return address is the code
// address of the failing check, which the error stop reports.
__attribute__((noinline)) void CheckIo() {
  const IoError error = TakeIoError();
  if (error == kIoNone) return;
  ErrorStop(error, __builtin_return_address(0));
}
