// One walk of the BBS, shared by every program that must follow the repair's path exactly:
// the configuration record, the base list in its order, the last-read file's name, the NUL
// rule, the skip rules and the once-per-file rule live in the walk; what happens to each
// Squish base's last-read file (shift it, or describe it) is the caller's.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "platform/open_refusal.h"
#include "platform/record_file.h"

enum class WalkMode : std::uint8_t {
  kRepair,  // files are opened for reading and writing, as the BBS opens them
  kLook,    // nothing is opened for writing: OpenToLook learns what the repair's open would
};

// What the walk met at one Squish base record.
struct LastReadVisit {
  std::int64_t record = 0;  // the base record, counted from 1
  const CountedString* name = nullptr;
  OpenRefusal refusal = OpenRefusal::kNone;  // passed over: not there, not a file, not ours
  std::int64_t earlier_record = 0;  // not 0: the same file as that record's, dealt with there
  RecordFile* file = nullptr;       // open, when neither of the above: the file to act on
};

struct SquishBaseWalk {
  WalkMode mode = WalkMode::kRepair;
  // A walk made while a run of this process holds the base list's lock and its directory's (a
  // backup made, or a backup's files decided, before the run's first change): it takes neither
  // lock again, as a second flock of this process on another open of the same file would be
  // refused. The last-read files' locks it takes as always.
  bool under_held_locks = false;
  void* context = nullptr;
  // A look that must meet every file (the check) goes on past the stops below where it can:
  // a base list or a last-read file whose lock is held is walked all the same, and a name
  // that reaches a BBS file is passed by; their actions are told as ever. The opens of
  // tarvix.dat and the base list still end it.
  bool past_stops = false;
  // tarvix.dat or the base list cannot be opened ("TARVIX.DAT" or "MBASES.DAT", its name, the
  // error, and the refusal it was, if any); the walk then ends the run with status 1.
  void (*bbs_file_unopenable)(void* context, const char* which, const CountedString& name,
                              IoError error, OpenRefusal refusal) = nullptr;
  // The base list is open, but its lock cannot be had: another process holds it (a run, a
  // look while this is a run, or the BBS), or the file system keeps none. The walk then ends
  // the run with status 1, before any last-read file is opened.
  // The same for the directory that holds the base list, whose lock is taken first, when
  // another process holds it (kHeld).
  void (*base_list_unlockable)(void* context, const CountedString& name, FileLock lock) = nullptr;
  // The directory that holds the base list cannot be opened (`error`, not 0) or locked
  // (`lock`): the walk goes on under the base list's lock alone, which a base list saved by
  // rename meanwhile escapes. May be left unset.
  void (*base_directory_unguarded)(void* context, const CountedString& directory, FileLock lock,
                                   IoError error) = nullptr;
  // The base list is open and locked, and will be walked.
  void (*list_opened)(void* context, RecordFile& list) = nullptr;
  // The records the base list holds, counted before the first is read; when the list has grown
  // during the walk, once more for each record past that count as it is found, so that a
  // record reached past the last count is always the list's end test. May be left unset.
  void (*list_counted)(void* context, std::int64_t records) = nullptr;
  // Before each base record is read (counted from 1), and once more at the list's end; may be
  // left unset.
  void (*record_reached)(void* context, std::int64_t record) = nullptr;
  // Each base record of another format (BaseFormat 0), which has no last-read file and which
  // the walk passes by; may be left unset.
  void (*other_format_base)(void* context, std::int64_t record) = nullptr;
  // Each Squish base record, in the list's order. The walk closes the file afterwards.
  void (*last_read_file)(void* context, const LastReadVisit& visit) = nullptr;
  // A last-read name reaches one of the BBS's own files (`which`: "the configuration" or "the
  // base list", and its name). The walk then ends the run with status 1, the file unopened as
  // a last-read file.
  void (*bbs_file_reached)(void* context, const LastReadVisit& visit, const char* which,
                           const CountedString& bbs_file) = nullptr;
  // A last-read file's lock cannot be had: another process holds it (another run shifting it,
  // a look while this is a run, or the BBS), or the file system keeps none. The walk then ends
  // the run with status 1, before anything is written to that file.
  void (*last_read_unlockable)(void* context, const LastReadVisit& visit, FileLock lock) = nullptr;
};

// OpenExisting, or OpenToLook when the walk only looks.
void OpenForWalk(RecordFile& file, std::int32_t record_size, const SquishBaseWalk& walk);
// Their second halves, after LookUp.
void OpenLookedUpForWalk(RecordFile& file, const SquishBaseWalk& walk);

// The lock of the base list, of its directory, or of a last-read file: exclusive for a repair;
// shared when the walk only looks, so that two looks never refuse each other, while a look and
// a run still meet.
FileLock LockForWalk(RecordFile& file, const SquishBaseWalk& walk);
bool LocksExclusively(const SquishBaseWalk& walk);
