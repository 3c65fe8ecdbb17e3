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

// If an error is pending: clears it and ends the run through ErrorStop, which reports the call
// of this check as the failing one.
void CheckIo();

// Loads now what the error stop's trace will need: a dynamic build's unwinder is loaded at its
// first use, and a stop for want of descriptors or memory could not load it then. Called when
// the run starts, before any file is opened.
void PrepareErrorStop();

// Given the error and the file it happened to, writes what a program has to say of its stop.
using ErrorStopReport = void (*)(IoError error, const CountedString& file);

// How a program other than the repair reports an error stop instead of the lines above; the
// exit status stays the error's low byte.
void ReportErrorStopsWith(ErrorStopReport report);

// What the repair adds after those lines, on standard error: what the stop left behind and what
// to do. Not called when a report replaces the lines.
void ExplainErrorStopsWith(ErrorStopReport explain);
