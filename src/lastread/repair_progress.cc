#include "lastread/repair_progress.h"

namespace {
RepairProgress progress;
}  // namespace

const RepairProgress& ProgressOfRepair() { return progress; }

void NoteBaseRecord(std::int64_t record) {
  progress.record = record;
  progress.shifting = false;
}

void NoteShiftStarted(std::int64_t entries) {
  progress.shifting = true;
  progress.entries = entries;
  progress.moved = 0;
  progress.cut = false;
}

void NoteEntryMoved() { ++progress.moved; }

void NoteCut() { progress.cut = true; }

void NoteFileRepaired() {
  progress.shifting = false;
  ++progress.files_repaired;
}
