/*
 * Keeps the run's one progress record, which the Note functions change and the stop words read.
 * Each note belongs after the step it tells of.
 */
#include "lastread/repair_progress.h"

namespace {
RepairProgress progress;
}  // namespace

const RepairProgress& ProgressOfRepair() { return progress; }

void NoteBaseListRecords(std::int64_t records) { progress.records = records; }

void NoteBaseRecord(std::int64_t record) {
  progress.record = record;
  progress.shifting = false;
}

// A `records` of -1 means not counted yet, so nothing is past it. With 3 records, record 3 is
// inside and 4 is past.
bool PastTheLastRecord(const RepairProgress& state) {
  return state.records >= 0 && state.record > state.records;
}

void NoteShiftStarted(std::int64_t entries) {
  progress.shifting = true;
  progress.entries = entries;
  progress.moved = 0;
  progress.cut = false;
}

void NoteEntryMoved() { ++progress.moved; }

void NoteShiftResumed(std::int64_t entries, std::int64_t moved) {
  NoteShiftStarted(entries);
  // Set after NoteShiftStarted, which zeroes it.
  progress.moved = moved;
}

void NoteCut() { progress.cut = true; }

void NoteFileRepaired(const CountedString& name) {
  progress.shifting = false;
  ++progress.files_repaired;
  progress.last_repaired = name;
}
