// The read and write loops shared by the record files, the console and the error stop:
// each retries after EINTR and carries on after a partial transfer. They return 0 or the
// errno of the failure.
#pragma once

#include <sys/types.h>

#include <cstddef>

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
