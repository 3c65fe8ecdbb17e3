// Another program run to its end, found on PATH and given its arguments as they are (no shell
// reads them), while the terminating signals that reach this one are watched.
#pragma once

#include "platform/io_error.h"

struct ChildEnd {
  IoError start_error = kIoNone;  // not kIoNone: the program could not be started
  int exit_status = -1;           // how it ended: its exit status, or -1 when a signal ended it
  int child_signal = 0;           // the signal that ended it
  int our_signal = 0;  // not 0: a terminating signal came for us; the child was ended by it
};

// Runs `argv` (argv[0] looked up on PATH, the list ended by a null pointer) with this
// program's standard streams and environment and waits for it. The terminating signals must
// be held (HoldTerminatingSignals) by the caller; one that arrives meanwhile is taken and
// passed on to the child, and reported in `our_signal` once the child has ended, so that the
// caller can clean up before it ends by it.
ChildEnd RunToItsEnd(const char* const argv[]);
