#include "bbsdata/last_read_visit.h"

#include "lastread/last_read_repair.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/record_open.h"
#include "platform/run_end.h"

namespace {

// A file that is not there or not ours is handed on as refused, and true returned. Any other
// failure to open stops the run: the bases after it could never be repaired, since a second run
// would shift every other file again.
bool HandedOnRefused(RecordFile& file, LastReadVisit& visit, const SquishBaseWalk& walk) {
  if (file.refusal == OpenRefusal::kNone) {
    CheckIo();
    return false;
  }
  TakeIoError();
  visit.refusal = file.refusal;
  walk.last_read_file(walk.context, visit);
  return true;
}

void Note(RepairedFiles& done, const FileIdentity& identity, const CountedString& name,
          std::int64_t record) {
  if (NoteRepaired(done, identity, record)) return;
  SetIoErrorOn(kIoOutOfMemory, name);
  CheckIo();
}

// A name that reaches tarvix.dat or the base list, by a link or another spelling, would have
// the run shift the BBS's own file: the run stops at that record, the file let go unwritten.
// True where the walk goes on past it to the next record.
bool StopAtBbsFile(std::int64_t mark, RecordFile& file, const LastReadVisit& visit,
                   const CountedString& base_list_name, const SquishBaseWalk& walk) {
  if (mark >= 0) return false;
  CloseFile(file);
  if (mark == kConfigurationMark) {
    walk.bbs_file_reached(walk.context, visit, "the configuration", CountedFromText("tarvix.dat"));
  } else {
    walk.bbs_file_reached(walk.context, visit, "the base list", base_list_name);
  }
  if (!walk.past_stops) EndRun(1);
  return true;
}

}  // namespace

void VisitLastReadFile(const CountedString& name, std::int64_t record,
                       const CountedString& base_list_name, RepairedFiles& done,
                       const SquishBaseWalk& walk) {
  LastReadVisit visit;
  visit.record = record;
  visit.name = &name;
  RecordFile file;
  BindName(file, name);
  // Which file the name reaches is known before it is opened: one an earlier record reached is
  // passed over without an open for writing. On an overlay file system that open would copy a
  // file of the lower layer up, parting this name from the others that reached it.
  LookUp(file, kLastReadEntrySize);
  if (HandedOnRefused(file, visit, walk)) return;
  const FileIdentity found = file.found;
  visit.earlier_record = EarlierRecordOf(done, found);
  if (StopAtBbsFile(visit.earlier_record, file, visit, base_list_name, walk)) return;
  if (visit.earlier_record != 0) {
    walk.last_read_file(walk.context, visit);
    return;
  }
  OpenLookedUpForWalk(file, walk);
  if (HandedOnRefused(file, visit, walk)) return;

  // The open file may be another than the one looked up: a copy made by the open (overlayfs),
  // or a file put in its place meanwhile. Either identity, met again, is this file.
  const FileIdentity identity = IdentityOf(file);
  CheckIo();
  visit.earlier_record = EarlierRecordOf(done, identity);
  if (StopAtBbsFile(visit.earlier_record, file, visit, base_list_name, walk)) return;
  if (visit.earlier_record == 0) {
    // One run at a time on each file, whatever name or base list led there: taken before the
    // first write, and let go with the close, after the last flush.
    const FileLock lock = LockForWalk(file, walk);
    CheckIo();
    if (lock != FileLock::kTaken) {
      if (!walk.past_stops) CloseFile(file);
      walk.last_read_unlockable(walk.context, visit, lock);
      if (!walk.past_stops) EndRun(1);
    }
    visit.file = &file;
  }
  walk.last_read_file(walk.context, visit);
  CloseFile(file);
  CheckIo();
  if (visit.file == nullptr) return;
  // Room was made before the file was opened (WalkBaseList), for two identities a record.
  Note(done, found, name, record);
  if (identity != found) Note(done, identity, name, record);
}
