// The open, read and write loops shared by the record files, the console and the error stop:
// each retries after EINTR, and the reads and writes carry on after a partial transfer. They
// return 0 or the errno of the failure.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Descriptors 0 to 2 are the program's streams even when it started with them closed and
// nothing could fill them: a file given one would take in the text meant for them. Moves
// `descriptor` above them (closing it where it stood); a negative one is returned as it is,
// errno kept.
int AboveStandardStreams(int descriptor);

// open (for AT_FDCWD) or openat, asked again after EINTR: the descriptor, or -1 with errno
// set. The caller moves it above the standard streams (AboveStandardStreams) once it knows
// what to do should that fail.
int OpenRetrying(int directory, const char* path, int flags, mode_t mode = 0);

// Reads until `size` bytes have come or the file ends; `*transferred` tells how many came.
int ReadWholeAt(int descriptor, void* buffer, std::size_t size, off_t offset,
                std::size_t* transferred);

// Writes all `size` bytes; a write that makes no progress counts as ENOSPC.
int WriteWholeAt(int descriptor, const void* buffer, std::size_t size, off_t offset);

// The same for a stream (terminal, pipe) without a file position of our own.
int WriteWhole(int descriptor, const void* buffer, std::size_t size);

// One read of at most `size` bytes, retried after EINTR. Returns the byte count, 0 at the
// end of input, or -1 with errno set.
ssize_t ReadSome(int descriptor, void* buffer, std::size_t size);
