#include "bbsdata/base_list.h"

#include "bbsdata/base_record.h"
#include "bbsdata/last_read_visit.h"
#include "lastread/repaired_files.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/run_end.h"

namespace {

RepairedFiles repaired_files;

// The room asked for, or the run ends, naming the base list.
void RoomOrStop(RoomForFiles room, const CountedString& base_list_name) {
  switch (room) {
    case RoomForFiles::kMade: return;
    case RoomForFiles::kBeyondBound: SetIoErrorOn(kIoTooManyBases, base_list_name); break;
    case RoomForFiles::kOutOfMemory: SetIoErrorOn(kIoOutOfMemory, base_list_name); break;
  }
  CheckIo();
}

}  // namespace

void WalkBaseList(const CountedString& base_list_name, const SquishBaseWalk& walk) {
  RecordFile list;
  BindName(list, base_list_name);
  OpenForWalk(list, kBaseRecordSize, walk);
  if (const IoError error = TakeIoError(); error != kIoNone) {
    walk.bbs_file_unopenable(walk.context, "MBASES.DAT", base_list_name, error, list.refusal);
    EndRun(1);
  }
  // One run at a time: a second one would shift every file again, or tear one that the first
  // is shifting; a look meanwhile would show neither state. The lock goes with the list's
  // close, or with the process.
  const FileLock lock = LockForWalk(list, walk);
  CheckIo();
  if (lock != FileLock::kTaken) {
    walk.base_list_unlockable(walk.context, base_list_name, lock);
    EndRun(1);
  }
  walk.list_opened(walk.context, list);
  const std::int64_t records = RecordCount(list);
  CheckIo();
  // One file per record at most, and the one more that the room asked before each visit counts
  // (below): without that room the run stops here, having changed nothing.
  ForgetRepairedFiles(repaired_files);
  RoomOrStop(MakeRoomForBaseList(repaired_files, records), base_list_name);
  for (std::int64_t record = 1;; ++record) {
    if (walk.record_reached != nullptr) walk.record_reached(walk.context, record);
    const bool at_end = AtEnd(list);
    CheckIo();
    if (at_end) break;
    std::uint8_t base[kBaseRecordSize];
    ReadRecord(list, base);
    CheckIo();
    if (!IsSquishBase(base)) continue;
    // Room for the two identities a file may bring (the name's, and a copy the open made on an
    // overlay file system): grows only then, or when the list grew during the run.
    RoomOrStop(MakeRoomFor(repaired_files, static_cast<std::int64_t>(repaired_files.count) + 2),
               base_list_name);
    VisitLastReadFile(LastReadNameOf(base), record, repaired_files, walk);
  }
  CloseFile(list);
  CheckIo();
  ForgetRepairedFiles(repaired_files);
}
