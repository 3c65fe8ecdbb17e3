// RecordFile: a file of fixed-size records, opened for reading and writing and never created.
// Every operation that fails leaves its number as the pending IoError; the caller takes it
// with TakeIoError after an open and with CheckIo after anything else.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/io_error.h"
#include "platform/open_refusal.h"

// Which file a name or a descriptor reaches, whatever name led there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;
  bool operator==(const FileIdentity&) const = default;
};

struct RecordFile {
  CountedString name;
  std::int32_t record_size = 0;
  bool is_open = false;
  OpenRefusal refusal = OpenRefusal::kNone;  // why the last open failed, if it was a refusal
  bool read_only = false;  // open for reading alone, on a read-only file system: writes fail
  FileIdentity found;      // the regular file the name reached when it was looked up
  int descriptor = -1;
  std::int64_t position = 0;  // in bytes; reads and writes go through pread/pwrite
};

// Names the file; no file access.
void BindName(RecordFile& file, const CountedString& name);

// The error the first write to the open file will meet, as far as its open could tell: error 6
// on a file opened for reading alone, else none.
IoError FirstWriteErrorOf(const RecordFile& file);
// Sets that error on `name`, with the cause the write would meet: the read-only file system.
void SetFirstWriteErrorOn(const RecordFile& file, const CountedString& name);

// The user that owns the open file; false, with the error pending, when it cannot be had.
bool OwnerOf(RecordFile& file, std::uint32_t& owner);

// The identity of the open file.
FileIdentity IdentityOf(RecordFile& file);

// The file's size in bytes, a partial last record included.
std::int64_t ByteCount(RecordFile& file);

// Reads the record at the position into `buffer` (record_size bytes). Fewer bytes: 100.
void ReadRecord(RecordFile& file, void* buffer);

void WriteRecord(RecordFile& file, const void* buffer);

// Whole records in the file; a partial last record does not count.
std::int64_t RecordCount(RecordFile& file);

// Moves to record n; unchecked, sets no error.
void SeekRecord(RecordFile& file, std::int64_t record);

// True when the position, in whole records, is not less than RecordCount.
bool AtEnd(RecordFile& file);

// Cuts the file at the position, in whole records.
void TruncateHere(RecordFile& file);

// The two flushes. A file system that cannot flush at all is not an error: they set none. An
// interrupted flush is asked again; any other failure is final and sets its error.
//
// FlushData puts the records written so far on the disk (fdatasync): their bytes, and the size
// only if reading them back needs it. FlushFile puts the whole file there (fsync), its size
// included, as after a cut.
void FlushData(RecordFile& file);
void FlushFile(RecordFile& file);

// Sets no error.
void CloseFile(RecordFile& file);
