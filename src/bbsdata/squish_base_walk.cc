/*
 * Turns the walk's mode into the matching open and lock calls.
 */
#include "bbsdata/squish_base_walk.h"

#include "platform/record_lock.h"
#include "platform/record_look.h"
#include "platform/record_open.h"

void OpenForWalk(RecordFile& file, std::int32_t record_size, const SquishBaseWalk& walk) {
  if (walk.mode == WalkMode::kLook) {
    OpenToLook(file, record_size);
  } else {
    OpenExisting(file, record_size);
  }
}

void OpenLookedUpForWalk(RecordFile& file, const SquishBaseWalk& walk) {
  if (walk.mode == WalkMode::kLook) {
    LookLookedUp(file);
  } else {
    OpenLookedUp(file);
  }
}

FileLock LockForWalk(RecordFile& file, const SquishBaseWalk& walk) {
  return LocksExclusively(walk) ? LockExclusive(file) : LockShared(file);
}

// A mode added to WalkMode would get shared locks here, yet the opens above would treat it as a
// repair, since they test for kLook.
bool LocksExclusively(const SquishBaseWalk& walk) { return walk.mode == WalkMode::kRepair; }
