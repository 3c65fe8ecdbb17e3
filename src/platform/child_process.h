// Another program run to its end, found on PATH and given its arguments as they are (no shell
// reads them), while the signals that would end this one are watched.
#pragma once

#include "platform/io_error.h"
#include "platform/output_line.h"

inline constexpr int kChildSaidRoom = 240;

struct ChildEnd {
  IoError start_error = kIoNone;  // not kIoNone: the program could not be started
  int exit_status = -1;           // how it ended: its exit status, or -1 when a signal ended it
  int child_signal = 0;           // the signal that ended it
  int our_signal = 0;  // not 0: a signal that ends us came; the child was ended by it first
  // The first line the child wrote on its standard error, without the child's own name in
  // front ("tar: "), cut to the room; empty when it wrote none.
  char said[kChildSaidRoom] = {};
};

// The child's standard input and output: this program's own, or another open descriptor.
inline constexpr int kOwnStream = -1;
struct ChildStreams {
  int input = kOwnStream;
  int output = kOwnStream;
};

// Runs `argv` (argv[0] looked up on PATH, the list ended by a null pointer) with this
// program's environment, the settings that change what tar or its compressor writes or reads
// taken out of it (TAR_OPTIONS and every TAR_ setting, TAPE, POSIXLY_CORRECT, GZIP, GZIP_OPT,
// the other compressors' options, QUOTING_STYLE, VERSION_CONTROL, SIMPLE_BACKUP_SUFFIX), and
// the standard input and output `streams` give, and waits for it. What it writes on its
// standard error is kept (its first line in `said`), not shown. The ending signals must be held
// (HoldEndingSignals) by the caller; one that arrives meanwhile is taken and passed on to the
// child, which is waited for, and is reported in `our_signal`, so that the caller can clean up
// before it ends by it.
ChildEnd RunToItsEnd(const char* const argv[], ChildStreams streams = {});

// For a child that did not end well: ": " and what it said, where it said something.
void AppendChildSaid(OutputLine& line, const ChildEnd& end);
