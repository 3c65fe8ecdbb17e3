#include "bbsdata/fix_last_read_pointers.h"

#include "bbsdata/base_list.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "lastread/last_read_repair.h"
#include "platform/console.h"

namespace {

void SayUnableToRead(void*, const char* which, const CountedString&, IoError, OpenRefusal) {
  CountedString line = CountedFromText("ERROR: Unable to read ");
  AppendText(line, which);
  WriteLine(TextOf(line));
}

void WriteHeading(void*, RecordFile&) {
  WriteLineEnd();
  WriteLine("* Processing last read pointers ...");
}

// Refused and passed-over files go by without a word.
void RepairVisited(void*, const LastReadVisit& visit) {
  if (visit.file != nullptr) ShiftLastReadFile(*visit.file);
}

}  // namespace

void FixLastReadPointers() {
  SquishBaseWalk walk;
  walk.mode = WalkMode::kRepair;
  walk.bbs_file_unopenable = SayUnableToRead;
  walk.list_opened = WriteHeading;
  walk.last_read_file = RepairVisited;
  WalkBaseList(ReadBaseListName(walk), walk);
}
