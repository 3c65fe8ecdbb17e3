#include "list/skipped_file.h"

#include "lastread/last_read_repair.h"
#include "platform/read_only_file.h"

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
  file.descriptor = read.descriptor;
  file.is_open = true;
  file.read_only = true;
  return true;
}
