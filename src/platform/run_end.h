// The two ways a run ends. Both shut the console down first, so the terminal is restored.
#pragma once

#include "platform/io_error.h"

// Ends the run with `status` (its low byte), writing nothing.
[[noreturn]] void EndRun(int status);

// Ends the run after a failed file operation: to descriptor 1, "Runtime error N at 0xADDR",
// a trace of code addresses (the failing check, then each active caller, innermost first),
// and an empty line; the exit status is N's low byte. Addresses are offsets into the
// executable, as addr2line takes them, each of a call site (the return address minus one), so
// that addr2line names the line of the call rather than the line after it.
[[noreturn]] void ErrorStop(IoError error, const void* check_address);

// How a program other than the repair reports an error stop instead: given the error and the
// file it happened to, it writes what it must; the exit status stays the error's low byte.
using ErrorStopReport = void (*)(IoError error, const CountedString& file);
void ReportErrorStopsWith(ErrorStopReport report);
