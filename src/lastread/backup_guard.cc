#include "lastread/backup_guard.h"

#include <string_view>

#include "bbsdata/base_list.h"
#include "bbsdata/config_record.h"
#include "lastread/last_read_repair.h"
#include "lastread/repair_stop_words.h"
#include "lastread/stop_words_shape.h"
#include "list/check_backup.h"
#include "list/list_backup.h"
#include "list/list_check.h"
#include "list/list_stops.h"
#include "platform/console.h"
#include "platform/created_file.h"
#include "platform/program_output.h"
#include "platform/read_only_file.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"
#include "platform/termination_signals.h"

namespace {

const char* backup_file = nullptr;

struct GuardCounts {
  std::int64_t repaired = 0;  // shifted from the backup's bytes by this run
  std::int64_t found = 0;     // repaired once already
  std::int64_t finished = 0;  // left part-way by a stopped run, finished by this one
  std::int64_t left = 0;      // fewer than two entries: nothing to move
  std::int64_t not_ours = 0;  // skipped: not readable and writable by this user
  std::int64_t append_only = 0;
  std::int64_t immutable = 0;
  std::int64_t not_once = 0;  // not repaired once after this run's work on it
  bool made_backup = false;
};
GuardCounts counts;

char resolved[kResolvedPathRoom];

// From the answer to the first change, an end the backup's or the check's own code makes
// (FILE refused, no backup made, a signal) has not yet said that nothing was changed.
bool nothing_changed_unsaid = false;
bool backup_was_there = false;

void SayNothingChanged() {
  if (!nothing_changed_unsaid) return;
  nothing_changed_unsaid = false;
  OutputLine line;
  Append(line, kNothingChanged);
  WriteToErrors(line);
}

// A signal while FILE is made or read: the run's own words for a signal before its first
// change, then what became of FILE (one being made says it goes again as it is removed).
void ExplainSignalBeforeFirstChange(int signal_number) {
  nothing_changed_unsaid = false;
  ShutDownConsole();
  ExplainSignalStop(signal_number);
  if (!backup_was_there) return;
  OutputLine line;
  AppendVisible(line, std::string_view(backup_file));
  Append(line, ": left as it was");
  WriteToErrors(line);
}

// An error stop there: the repair's words, which say that nothing was changed.
void ExplainErrorBeforeFirstChange(IoError error, const CountedString& file) {
  nothing_changed_unsaid = false;
  ExplainRepairStop(error, file);
}

void WatchEndsBeforeFirstChange() {
  nothing_changed_unsaid = true;
  CleanUpAtEveryEnd(SayNothingChanged);
  ExplainSignalEndsWith(ExplainSignalBeforeFirstChange);
  ExplainErrorStopsWith(ExplainErrorBeforeFirstChange);
}

void StopWatchingEnds() {
  nothing_changed_unsaid = false;
  ExplainSignalEndsWith(nullptr);
  ExplainErrorStopsWith(ExplainRepairStop);
}

// A run can take on from these alone: it goes on from each to one whole shift of the backup's
// bytes.
bool RunGoesOnFrom(CheckState state) {
  return state == CheckState::kAsInBackup || state == CheckState::kRepairedOnce ||
         state == CheckState::kInterrupted || state == CheckState::kLeftAsItIs;
}

void AppendBackup(OutputLine& line) { AppendVisible(line, std::string_view(backup_file)); }

// "tolvanex: PATH: STATE against FILE"
void WriteRefusedFile(const char* path, const CheckFinding& finding) {
  OutputLine line;
  AppendVisible(line, std::string_view(path));
  Append(line, ": ");
  AppendCheckState(line, finding);
  Append(line, " against ");
  AppendBackup(line);
  WriteToErrors(line);
}

// What to do once a file was found in a state no run goes on from.
void WriteRestoreAndRunAgain(bool changed) {
  OutputLine line;
  Append(line, changed ? "The files repaired before it stay repaired; the bases after it are "
                         "untouched."
                       : "Nothing was changed: every last-read file is as it was.");
  WriteToErrors(line);
  nothing_changed_unsaid = false;
  line.length = 0;
  Append(line, "Only from the bytes ");
  AppendBackup(line);
  Append(line,
         " holds can a run repair such a file exactly once: put them back with "
         "tolvanex-list --restore ");
  AppendBackup(line);
  Append(line, ", then run tolvanex --backup ");
  AppendBackup(line);
  Append(line, " once more.");
  WriteToErrors(line);
}

// The file the walk handed on, open, against its saved copy.
CheckFinding StateNow(RecordFile& file, const CountedString& name) {
  if (!ResolvePath(name, resolved)) CheckIo();
  return CompareWithSavedCopy(file, resolved);
}

// A file the run may only read (on a read-only file system) is never written, and the backup
// never holds it: one of fewer than two entries a run leaves as it is, and one of more stops
// the run at its first write, as without a backup.
bool LeftUnwritable(RecordFile& file) {
  if (!file.read_only) return false;
  const std::int64_t entries = RecordCount(file);
  CheckIo();
  return entries < kFewestEntriesToShift;
}

// The member of FILE at `path`, if there is one, as met by the decision.
void NoteMember(const char* path) {
  const std::int64_t number = BackupMemberNumber(path);
  if (number >= 0) NoteMemberCompared(number);
}

// The walk's action for the decision: every file a run would rewrite, against FILE; a file it
// would skip is met too, and stays as it is.
void DecideFile(void* context, const LastReadVisit& visit) {
  if (visit.file == nullptr) {
    if (NotOursReason(visit.refusal) == nullptr) return;
    if (ResolvePath(*visit.name, resolved)) {
      NoteMember(resolved);
    } else {
      TakeIoError();
    }
    return;
  }
  if (LeftUnwritable(*visit.file)) return;
  EndIfInterrupted();
  const CheckFinding finding = StateNow(*visit.file, *visit.name);
  NoteMember(resolved);
  if (RunGoesOnFrom(finding.state)) return;
  WriteRefusedFile(resolved, finding);
  ++*static_cast<std::int64_t*>(context);
}

// A member the walk did not meet: one whose file is gone, or cannot be read now, is a file of
// FILE that no run can repair from it any more. One the base list no longer names, but there,
// is no file of this run's: left to the check.
void RefuseMemberGone(void* context, const char* path, std::int64_t) {
  ReadOnlyFile live;
  if (OpenToRead(kFromWorkingDirectory, path, false, live) == kIoNone &&
      (live.regular || live.directory)) {
    CloseReadOnly(live);
    return;
  }
  if (live.descriptor >= 0) CloseReadOnly(live);
  OutputLine line;
  AppendVisible(line, std::string_view(path));
  Append(line, ": in ");
  AppendBackup(line);
  Append(line, ", but gone now, or not a file this user can read");
  WriteToErrors(line);
  ++*static_cast<std::int64_t*>(context);
}

void DecideEveryFile() {
  std::int64_t refused = 0;
  SquishBaseWalk walk = LookingWalk();
  walk.under_held_locks = true;
  walk.context = &refused;
  walk.list_opened = [](void*, RecordFile&) {};
  walk.last_read_file = DecideFile;
  WalkBaseList(ReadBaseListName(walk), walk);
  EndIfInterrupted();
  ForEachMemberNotCompared(RefuseMemberGone, &refused);
  if (refused == 0) return;
  WriteRestoreAndRunAgain(false);
  EndRun(kGuardRefused);
}

void NoteSkip(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNotOurs: ++counts.not_ours; break;
    case OpenRefusal::kAppendOnly: ++counts.append_only; break;
    case OpenRefusal::kImmutable: ++counts.immutable; break;
    case OpenRefusal::kNone:
    case OpenRefusal::kNotThere:
    case OpenRefusal::kNotRegular:
    case OpenRefusal::kNulInName: break;
  }
}

// ", N WORDS" for a count of the end line's skip reasons, where it is not 0.
void AppendReason(OutputLine& line, bool& first, std::int64_t count, std::string_view words) {
  if (count == 0) return;
  Append(line, first ? " (" : ", ");
  first = false;
  AppendNumber(line, count);
  Append(line, " ");
  Append(line, words);
}

}  // namespace

void GuardRunWith(const char* file) {
  backup_file = file;
  NameBackupInStops(file);
}

bool RunIsGuarded() { return backup_file != nullptr; }

void GuardBeforeFirstChange() {
  WatchEndsBeforeFirstChange();
  bool there = false;
  if (const IoError error = LookForName(backup_file, there); error != kIoNone) {
    OutputLine line;
    AppendBackup(line);
    Append(line, ": cannot be looked for: ");
    Append(line, IoErrorMeaning(error));
    WriteToErrors(line);
    EndRun(kBackupUnreadable);
  }
  if (!there) {
    // Every file a run would change is saved and proved as it is now, under the locks the run
    // holds: no run can have changed one since.
    StartBackup(backup_file);
    FinishBackup(true);
    counts.made_backup = true;
    StopWatchingEnds();
    return;
  }
  backup_was_there = true;
  OpenBackup(backup_file);
  RefuseTheBbsDirectoryAsBackup();
  DecideEveryFile();
  StopWatchingEnds();
}

void RepairAgainstBackup(const LastReadVisit& visit) {
  if (visit.file == nullptr) {
    NoteSkip(visit.refusal);
    return;
  }
  RecordFile& file = *visit.file;
  if (LeftUnwritable(file)) {
    ++counts.left;
    return;
  }
  // Found again under the file's own lock: what another writer did since the decision shows.
  const CheckFinding finding = StateNow(file, *visit.name);
  switch (finding.state) {
    case CheckState::kAsInBackup:
      ShiftLastReadFile(file);
      ++counts.repaired;
      break;
    case CheckState::kInterrupted:
      FinishShiftOfLastReadFile(file, finding.moved);
      ++counts.finished;
      break;
    case CheckState::kRepairedOnce: ++counts.found; return;
    case CheckState::kLeftAsItIs: ++counts.left; return;
    default:
      WriteRefusedFile(resolved, finding);
      WriteRestoreAndRunAgain(true);
      EndRun(kGuardRefused);
  }
  // The run's own work, held against the backup once more.
  if (StateNow(file, *visit.name).state != CheckState::kRepairedOnce) ++counts.not_once;
}

int EndOfGuardedRun() {
  const std::int64_t skipped = counts.not_ours + counts.append_only + counts.immutable;
  OutputLine line;
  Append(line, "against ");
  AppendBackup(line);
  Append(line, counts.made_backup ? " (made by this run): " : ": ");
  AppendCount(line, counts.repaired, "file repaired", "files repaired");
  Append(line, ", ");
  AppendNumber(line, counts.found);
  Append(line, " found repaired already, ");
  AppendNumber(line, counts.finished);
  Append(line, " finished, ");
  AppendNumber(line, counts.left);
  Append(line, " left as they are, ");
  AppendNumber(line, skipped);
  Append(line, " skipped");
  bool first = true;
  AppendReason(line, first, counts.not_ours, "not readable and writable by this user");
  AppendReason(line, first, counts.append_only, "append-only");
  AppendReason(line, first, counts.immutable, "immutable");
  if (!first) Append(line, ")");
  Append(line, "; the check: ");
  int status = 0;
  if (counts.not_once != 0) {
    AppendCount(line, counts.not_once, "file is", "files are");
    Append(line, " not repaired exactly once: tolvanex-list --check ");
    AppendBackup(line);
    Append(line, " names them");
    status = kGuardRefused;
  } else if (skipped != 0) {
    Append(line, "every other file repaired exactly once; mend what tolvanex-list --check ");
    AppendBackup(line);
    Append(line, " names for each skipped file, and the same command repairs those files alone");
    status = kGuardSkipped;
  } else {
    Append(line, "every file repaired exactly once");
  }
  WriteToErrors(line);
  return status;
}
