#include "lastread/last_read_repair.h"

#include <cstdint>

#include "lastread/repair_progress.h"
#include "platform/run_end.h"

namespace {

// Entry `moved` + 2 on through entry `last` (counted from 1) each move one slot down, one at a
// time, then the flushes and the cut to `last` - 1 entries.
void MoveAndCut(RecordFile& file, std::int64_t last, std::int64_t moved) {
  std::uint8_t entry[kLastReadEntrySize];
  for (std::int64_t i = moved + 2; i <= last; ++i) {
    SeekRecord(file, i - 1);
    ReadRecord(file, entry);
    CheckIo();
    SeekRecord(file, i - 2);
    WriteRecord(file, entry);
    CheckIo();
    NoteEntryMoved();
  }
  // The moved entries reach the disk before the cut, and the cut before the file is let go,
  // so that a power cut can never leave the file cut with its entries in their old slots.
  FlushData(file);
  CheckIo();
  SeekRecord(file, last - 1);  // where the last move left it, or where none was left to make
  TruncateHere(file);
  CheckIo();
  NoteCut();
  FlushFile(file);
  CheckIo();
  NoteFileRepaired(file.name);
}

}  // namespace

void ShiftLastReadFile(RecordFile& file) {
  const std::int64_t count = RecordCount(file);
  CheckIo();
  if (count >= kFewestEntriesToShift) {
    const std::int64_t last = RecordCount(file);
    CheckIo();
    // Another writer may have shortened the file since the first count: one that holds fewer
    // than two entries now is left as this count finds it.
    if (last < kFewestEntriesToShift) return;
    NoteShiftStarted(last - 1);
    MoveAndCut(file, last, 0);
  }
}

void FinishShiftOfLastReadFile(RecordFile& file, std::int64_t moved) {
  const std::int64_t last = RecordCount(file);
  CheckIo();
  NoteShiftResumed(last - 1, moved);
  MoveAndCut(file, last, moved);
}
