#include "bbsdata/fix_last_read_pointers.h"

#include "bbsdata/base_list.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "lastread/last_read_repair.h"
#include "lastread/repair_progress.h"
#include "lastread/repair_stop_words.h"
#include "platform/console.h"
#include "platform/program_output.h"
#include "platform/run_end.h"

namespace {

void SayUnableToRead(void*, const char* which, const CountedString&, IoError, OpenRefusal) {
  CountedString line = CountedFromText("ERROR: Unable to read ");
  AppendText(line, which);
  WriteLine(TextOf(line));
}

// On the screen as a list that cannot be opened; why, on standard error once the terminal is
// back in its own modes, so that the line stays in the shell's scrollback as written.
void SayLocked(void* context, const CountedString& name, FileLock lock) {
  SayUnableToRead(context, "MBASES.DAT", name, kIoNone, OpenRefusal::kNone);
  ShutDownConsole();
  OutputLine line;
  AppendVisible(line, name);
  Append(line, ": ");
  Append(line, LockMeaning(lock));
  if (lock == FileLock::kHeld) {
    Append(line, " (another run of tolvanex or tolvanex-list, or the BBS)");
  }
  Append(line, "; nothing was changed");
  WriteToErrors(line);
}

// The screen stays as it is; the words go to standard error once the terminal is back in its
// own modes.
void SayBbsFileReached(void*, const LastReadVisit& visit, const char* which,
                       const CountedString& bbs_file) {
  ShutDownConsole();
  OutputLine what;
  Append(what, ": ");
  AppendVisible(what, *visit.name);
  Append(what, " reaches ");
  Append(what, which);
  Append(what, " ");
  AppendVisible(what, bbs_file);
  Append(what, ", which a run never writes");
  OutputLine remedy;
  if (ProgressOfRepair().files_repaired != 0)
    Append(remedy, "Restore the whole backup, then m");
  else
    Append(remedy, "M");
  Append(remedy, "end base record ");
  AppendNumber(remedy, visit.record);
  Append(remedy,
         " (its BasePath and BaseFileName, or the link its name goes through) so that it names "
         "the base's own last-read file, and run tolvanex once more.");
  ExplainGuardStop({what.text, what.length}, {remedy.text, remedy.length}, false);
}

void SayLastReadLocked(void*, const LastReadVisit& visit, FileLock lock) {
  ShutDownConsole();
  OutputLine what;
  Append(what, ", on ");
  AppendVisible(what, *visit.name);
  Append(what, ": ");
  Append(what, LockMeaning(lock));
  const bool repaired = ProgressOfRepair().files_repaired != 0;
  if (lock == FileLock::kHeld) {
    Append(what, " (another run of tolvanex or tolvanex-list, or the BBS)");
    ExplainGuardStop({what.text, what.length},
                     "Another run may be repairing this file (of a BBS directory whose base list "
                     "names it too), or another process uses it: let it end, and check each "
                     "file before any other run.",
                     true);
    return;
  }
  ExplainGuardStop({what.text, what.length},
                   repaired ? "To start again: restore the whole backup, mend the cause, and run "
                              "tolvanex once more."
                            : "Mend the cause and run tolvanex once more.",
                   false);
}

void WriteHeading(void*, RecordFile&) {
  WriteLineEnd();
  WriteLine("* Processing last read pointers ...");
}

void NoteRecord(void*, std::int64_t record) { NoteBaseRecord(record); }

// Refused and passed-over files go by without a word.
void RepairVisited(void*, const LastReadVisit& visit) {
  if (visit.file != nullptr) ShiftLastReadFile(*visit.file);
}

}  // namespace

void FixLastReadPointers() {
  ExplainErrorStopsWith(ExplainRepairStop);
  SquishBaseWalk walk;
  walk.mode = WalkMode::kRepair;
  walk.bbs_file_unopenable = SayUnableToRead;
  walk.base_list_unlockable = SayLocked;
  walk.list_opened = WriteHeading;
  walk.record_reached = NoteRecord;
  walk.last_read_file = RepairVisited;
  walk.bbs_file_reached = SayBbsFileReached;
  walk.last_read_unlockable = SayLastReadLocked;
  WalkBaseList(ReadBaseListName(walk), walk);
}
