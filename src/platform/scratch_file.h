// A file the program keeps for itself in its private directory while it works (a member list,
// an index): made new, read and written at given offsets, and gone with the directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/io_error.h"

struct ScratchFile {
  int descriptor = -1;  // open for reading and writing, above the standard streams
};

// Creates `path` with O_CREAT | O_EXCL, mode 0600; kIoNone or the error.
IoError CreateScratch(const char* path, ScratchFile& file);

// Writes or reads exactly `size` bytes at `offset`; kIoNone, or the error (a short read:
// kIoShortRead).
IoError WriteScratchAt(const ScratchFile& file, const void* bytes, std::size_t size,
                       std::int64_t offset);
IoError ReadScratchAt(const ScratchFile& file, void* bytes, std::size_t size, std::int64_t offset);

// The file's size in bytes; kIoNone or the error.
IoError ScratchSize(const ScratchFile& file, std::int64_t& size);

void CloseScratch(ScratchFile& file);
