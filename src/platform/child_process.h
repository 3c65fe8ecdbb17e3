// Another program run to its end, found on PATH and given its arguments as they are (no shell
// reads them), while the signals that would end this one are watched.
#pragma once

#include "platform/io_error.h"

struct ChildEnd {
  IoError start_error = kIoNone;  // not kIoNone: the program could not be started
  int exit_status = -1;           // how it ended: its exit status, or -1 when a signal ended it
  int child_signal = 0;           // the signal that ended it
  int our_signal = 0;  // not 0: a signal that ends us came; the child was ended by it first
};

// The child's standard input and output: this program's own, or another open descriptor.
inline constexpr int kOwnStream = -1;
struct ChildStreams {
  int input = kOwnStream;
  int output = kOwnStream;
};

// Runs `argv` (argv[0] looked up on PATH, the list ended by a null pointer) with this
// program's environment and standard error, and the standard input and output `streams` give,
// and waits for it. The ending signals must be held (HoldEndingSignals) by the caller; one
// that arrives meanwhile is taken and passed on to the child, which is waited for, and is
// reported in `our_signal`, so that the caller can clean up before it ends by it.
ChildEnd RunToItsEnd(const char* const argv[], ChildStreams streams = {});
