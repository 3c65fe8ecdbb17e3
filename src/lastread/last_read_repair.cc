#include "lastread/last_read_repair.h"

#include <cstdint>

#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/termination_signals.h"

namespace {
constexpr std::int32_t kEntrySize = 4;
}

void RepairLastReadFile(const CountedString& name) {
  RecordFile file;
  BindName(file, name);
  OpenExisting(file, kEntrySize);
  // A file that is not there or not ours is passed over in silence. Any other failure to open
  // stops the run: the bases after it could never be repaired, since a second run would shift
  // every other file again.
  if (file.not_there_or_not_ours) {
    TakeIoError();
    return;
  }
  CheckIo();

  // From the first write to the flush of the cut the file is half-done: a signal waits until the
  // file is whole and on the disk.
  HoldTerminatingSignals();
  const std::int64_t count = RecordCount(file);
  CheckIo();
  if (count >= 2) {
    const std::int64_t last = RecordCount(file);
    CheckIo();
    for (std::int64_t i = 2; i <= last; ++i) {
      std::uint8_t entry[kEntrySize];
      SeekRecord(file, i - 1);
      ReadRecord(file, entry);
      CheckIo();
      SeekRecord(file, i - 2);
      WriteRecord(file, entry);
      CheckIo();
    }
    // The moved entries reach the disk before the cut, and the cut before the file is let go,
    // so that a power cut can never leave the file cut with its entries in their old slots.
    FlushData(file);
    CheckIo();
    TruncateHere(file);
    CheckIo();
    FlushFile(file);
    CheckIo();
  }
  CloseFile(file);
  CheckIo();
  ReleaseTerminatingSignals();
}
