// How far the repair has come, kept as it goes, so that a run that stops can say what it left
// behind: which base record the walk is at, how many last-read files are repaired, and how far
// the file in hand is shifted.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

struct RepairProgress {
  std::int64_t record = 0;          // the base record the walk is at, from 1; 0 before the first
  std::int64_t records = -1;        // the records the base list holds; -1 before it is counted
  std::int64_t files_repaired = 0;  // shifted, cut and flushed to the disk
  CountedString last_repaired;      // the name of the last of them
  bool shifting = false;            // a file is in hand: the fields below are its own
  std::int64_t entries = 0;         // the entries that move, one less than the file holds
  std::int64_t moved = 0;           // of those, the ones written to their new slot
  bool cut = false;                 // the file is cut one entry shorter
};

const RepairProgress& ProgressOfRepair();

// The base list holds `records` records: counted before the walk, and again when it grew.
void NoteBaseListRecords(std::int64_t records);

// The walk is at this base record; no file is in hand. Past the last record it is at the
// list's end test.
void NoteBaseRecord(std::int64_t record);

// True when the walk is past the last record of the base list: every base was dealt with.
bool PastTheLastRecord(const RepairProgress& state);

// A file whose `entries` entries move is taken in hand; none has moved yet.
void NoteShiftStarted(std::int64_t entries);
void NoteEntryMoved();
// The same for a file that a stopped run left with `moved` of them moved already.
void NoteShiftResumed(std::int64_t entries, std::int64_t moved);
void NoteCut();

// The file in hand, `name`, is repaired and on the disk.
void NoteFileRepaired(const CountedString& name);
