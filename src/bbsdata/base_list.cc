#include "bbsdata/base_list.h"

#include "bbsdata/base_record.h"
#include "bbsdata/config_record.h"
#include "bbsdata/last_read_visit.h"
#include "lastread/repaired_files.h"
#include "platform/directory_lock.h"
#include "platform/io_error.h"
#include "platform/lexical_path.h"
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

// The base list's lock guards its inode; a copy saved in its place by rename is another one,
// which a second run would lock and walk while the first still shifts. The lock on the list's
// directory guards the name. Held by another process, the run stops as at a held list. Where
// the directory cannot be opened (not there, or not this user's to read) or locked, the walk
// goes on under the list's lock alone, and says so; any other failure to open it stops the run.
void LockListDirectory(LockedDirectory& directory, const CountedString& base_list_name,
                       const SquishBaseWalk& walk) {
  directory.name = CountedFromText(DirectoryPart(TextOf(base_list_name)));
  const FileLock lock = LockDirectory(directory, LocksExclusively(walk));
  if (lock == FileLock::kTaken) return;
  if (lock == FileLock::kHeld) {
    walk.base_list_unlockable(walk.context, directory.name, lock);
    if (walk.past_stops) return;
    EndRun(1);
  }
  IoError error = kIoNone;
  if (directory.refusal != OpenRefusal::kNone) {
    error = TakeIoError();
  } else {
    CheckIo();
  }
  if (walk.base_directory_unguarded != nullptr) {
    walk.base_directory_unguarded(walk.context, directory.name, lock, error);
  }
}

// The two BBS files are never written, whatever name reaches them: they go into the table first.
void NoteBbsFiles(RecordFile& list) {
  const FileIdentity list_identity = IdentityOf(list);
  CheckIo();
  NoteRepaired(repaired_files, list_identity, kBaseListMark);
  const FileIdentity& configuration = ConfigurationIdentity();
  if (configuration.regular) NoteRepaired(repaired_files, configuration, kConfigurationMark);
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
  LockedDirectory directory;
  if (!walk.under_held_locks) {
    LockListDirectory(directory, base_list_name, walk);
    // One run at a time: a second one would shift every file again, or tear one that the first
    // is shifting; a look meanwhile would show neither state. The lock goes with the list's
    // close, or with the process.
    const FileLock lock = LockForWalk(list, walk);
    CheckIo();
    if (lock != FileLock::kTaken) {
      walk.base_list_unlockable(walk.context, base_list_name, lock);
      if (!walk.past_stops) EndRun(1);
    }
  }
  walk.list_opened(walk.context, list);
  const std::int64_t records = RecordCount(list);
  CheckIo();
  // One file per record at most, the two BBS files, and the one more that the room asked before
  // each visit counts (below): without that room the run stops here, having changed nothing.
  ForgetRepairedFiles(repaired_files);
  RoomOrStop(MakeRoomForBaseList(repaired_files, records), base_list_name);
  NoteBbsFiles(list);
  if (walk.list_counted != nullptr) walk.list_counted(walk.context, records);
  for (std::int64_t record = 1;; ++record) {
    if (walk.record_reached != nullptr) walk.record_reached(walk.context, record);
    const bool at_end = AtEnd(list);
    CheckIo();
    if (at_end) break;
    if (record > records && walk.list_counted != nullptr) walk.list_counted(walk.context, record);
    std::uint8_t base[kBaseRecordSize];
    ReadRecord(list, base);
    CheckIo();
    if (!IsSquishBase(base)) {
      if (walk.other_format_base != nullptr) walk.other_format_base(walk.context, record);
      continue;
    }
    // Room for the two identities a file may bring (the name's, and a copy the open made on an
    // overlay file system): grows only then, or when the list grew during the run.
    RoomOrStop(MakeRoomFor(repaired_files, static_cast<std::int64_t>(repaired_files.count) + 2),
               base_list_name);
    VisitLastReadFile(LastReadNameOf(base), record, base_list_name, repaired_files, walk);
  }
  CloseFile(list);
  CheckIo();
  ReleaseDirectory(directory);
  ForgetRepairedFiles(repaired_files);
}
