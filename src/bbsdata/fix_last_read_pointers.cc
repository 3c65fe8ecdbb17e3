#include "bbsdata/fix_last_read_pointers.h"

#include <string_view>

#include "bbsdata/base_list.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "lastread/backup_guard.h"
#include "lastread/last_read_repair.h"
#include "lastread/opening_stop_words.h"
#include "lastread/repair_progress.h"
#include "lastread/repair_stop_words.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/termination_signals.h"

namespace {

// Every stop keeps its screen; what happened and what to do go to standard error once the
// terminal is back in its own modes, so that they stay in the shell's scrollback as written.

void SayUnableToRead(const char* which) {
  CountedString line = CountedFromText("ERROR: Unable to read ");
  AppendText(line, which);
  WriteLine(TextOf(line));
  ShutDownConsole();
}

void SayUnopenable(void*, const char* which, const CountedString& name, IoError error,
                   OpenRefusal refusal) {
  SayUnableToRead(which);
  if (std::string_view(which) == "TARVIX.DAT") {
    ExplainUnopenableConfiguration(name, error, refusal);
  } else {
    ExplainUnopenableBaseList(name, DataPathRead(), error, refusal);
  }
}

// On the screen as a list that cannot be opened.
void SayLocked(void*, const CountedString& name, FileLock lock) {
  SayUnableToRead("MBASES.DAT");
  ExplainBaseListLockStop(name, lock);
}

// The screen stays as it is.
void SayBbsFileReached(void*, const LastReadVisit& visit, const char* which,
                       const CountedString& bbs_file) {
  ShutDownConsole();
  ExplainBbsFileReached(*visit.name, which, bbs_file);
}

void SayLastReadLocked(void*, const LastReadVisit& visit, FileLock lock) {
  ShutDownConsole();
  ExplainLastReadLockStop(*visit.name, lock);
}

void WriteHeading(void*, RecordFile&) {
  WriteLineEnd();
  WriteLine("* Processing last read pointers ...");
  if (RunIsGuarded()) GuardBeforeFirstChange();
}

// An ending signal, held since the answer, ends the run only here: between two files, or at
// the list's end, never with a file half-shifted; and it says first what the run left.
void EndIfSignalled() {
  const int signal_number = TakeHeldEndingSignal();
  if (signal_number == 0) return;
  ShutDownConsole();
  ExplainSignalStop(signal_number);
  EndBySignal(signal_number);
}

// Between two files, at a base record not read yet. Past the last record counted, the list's
// end test decides whether the walk is at its end: the signal waits for that.
void NoteRecord(void*, std::int64_t record) {
  NoteBaseRecord(record);
  if (!PastTheLastRecord(ProgressOfRepair())) EndIfSignalled();
}

// Counted before the walk; once more when the list has grown during the walk, and the record
// found past the count is not read yet.
void NoteRecords(void*, std::int64_t records) {
  NoteBaseListRecords(records);
  if (ProgressOfRepair().record > 0) EndIfSignalled();
}

// Refused and passed-over files go by without a word.
void RepairVisited(void*, const LastReadVisit& visit) {
  if (RunIsGuarded()) {
    RepairAgainstBackup(visit);
  } else if (visit.file != nullptr) {
    ShiftLastReadFile(*visit.file);
  }
}

}  // namespace

void FixLastReadPointers() {
  HoldEveryEndingSignal();
  ExplainErrorStopsWith(ExplainRepairStop);
  SquishBaseWalk walk;
  walk.mode = WalkMode::kRepair;
  walk.bbs_file_unopenable = SayUnopenable;
  walk.base_list_unlockable = SayLocked;
  walk.list_opened = WriteHeading;
  walk.list_counted = NoteRecords;
  walk.record_reached = NoteRecord;
  walk.last_read_file = RepairVisited;
  walk.bbs_file_reached = SayBbsFileReached;
  walk.last_read_unlockable = SayLastReadLocked;
  WalkBaseList(ReadBaseListName(walk), walk);
  // The end test found the list's end where the walk stopped, whatever it held at the start.
  NoteBaseListRecords(ProgressOfRepair().record - 1);
  EndIfSignalled();
  if (RunIsGuarded()) {
    ShutDownConsole();
    EndRun(EndOfGuardedRun());
  }
}
