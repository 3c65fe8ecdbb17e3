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
  WalkBaseList(ReadBaseListName(walk), walk);
}
