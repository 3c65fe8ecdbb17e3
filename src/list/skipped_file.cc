/*
 * Opens files that a run passes over for reading alone, dressed as a RecordFile under the visit's
 * name, and remembers by identity which ones the current walk has met, in a set that lasts until
 * it is cleared.
 */
#include "list/skipped_file.h"

#include "lastread/last_read_repair.h"
#include "lastread/repaired_files.h"
#include "platform/read_only_file.h"
#include "platform/run_end.h"

namespace {
RepairedFiles skipped_files;
}  // namespace

bool SkippedAsNotOurs(OpenRefusal refusal) {
  return refusal == OpenRefusal::kNotOurs || refusal == OpenRefusal::kAppendOnly ||
         refusal == OpenRefusal::kImmutable;
}

bool OpenSkippedToRead(const LastReadVisit& visit, const char* resolved, RecordFile& file) {
  ReadOnlyFile read;
  if (OpenToRead(kFromWorkingDirectory, resolved, false, read) != kIoNone) return false;
  if (!read.regular) {
    CloseReadOnly(read);
    return false;
  }
  BindName(file, *visit.name);
  file.record_size = kLastReadEntrySize;
  // The descriptor passes to `file` here, so `read` must not be closed on this path.
  file.descriptor = read.descriptor;
  file.is_open = true;
  file.read_only = true;
  return true;
}

bool SkippedFileMetBefore(RecordFile& file, std::int64_t record) {
  const FileIdentity identity = IdentityOf(file);
  CheckIo();
  if (EarlierRecordOf(skipped_files, identity) != 0) return true;
  // Room comes first: with 3 files held it asks for 4, and if that fails nothing is noted.
  if (MakeRoomFor(skipped_files, static_cast<std::int64_t>(skipped_files.count) + 1) !=
          RoomForFiles::kMade ||
      !NoteRepaired(skipped_files, identity, record)) {
    SetIoErrorOn(kIoOutOfMemory, file.name);
    CheckIo();
  }
  return false;
}

void ForgetSkippedFiles() { ForgetRepairedFiles(skipped_files); }
