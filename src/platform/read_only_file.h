// Files that are only ever read: opened without asking for writing and, where this user may,
// without moving their access times; read in pieces at given offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/counted_string.h"
#include "platform/io_error.h"

struct ReadOnlyFile {
  int descriptor = -1;
  std::int64_t size = 0;
  bool directory = false;
  bool regular = false;
  bool missing = false;  // the open failed because no such file is there
};

// Opens `path` for reading, relative to the directory open as `directory` (or to the working
// directory for kFromWorkingDirectory), without following a symbolic link in its last part
// when `no_links`. kIoNone, or the error with the file closed. Only a directory or a regular
// file is opened: anything else gives kIoNone with no descriptor, neither flag set.
inline constexpr int kFromWorkingDirectory = -100;
IoError OpenToRead(int directory, const char* path, bool no_links, ReadOnlyFile& file);

// The root directory, open for reading: reached by climbing ".." from the working directory
// rather than by the name "/". An emulator that lays a library prefix over absolute names
// (qemu-user's QEMU_LD_PREFIX) gives that prefix for "/", while it leaves relative names as
// they are; elsewhere the two are one directory. Where the climb cannot be made (a working
// directory that is gone, or a parent this user may not read), the name "/" is opened.
IoError OpenRootDirectory(ReadOnlyFile& root);

// Reads exactly `size` bytes at `offset`; false, with the error pending on `name` (short
// read: 100), when that cannot be done.
bool ReadBytesAt(int descriptor, void* buffer, std::size_t size, std::int64_t offset,
                 const CountedString& name);

// Asks that reads through `descriptor` leave the file's access time as it is; where this user
// may not ask that (a file of another owner), nothing changes and the reads go on.
void KeepAccessTime(int descriptor);

void CloseReadOnly(ReadOnlyFile& file);
