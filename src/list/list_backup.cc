#include "list/list_backup.h"

#include <cstdio>
#include <string_view>

#include "bbsdata/base_list.h"
#include "bbsdata/bbs_directory.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "list/backup_words.h"
#include "list/check_backup.h"
#include "list/list_check.h"
#include "list/list_paths.h"
#include "list/list_stops.h"
#include "list/skipped_file.h"
#include "platform/child_process.h"
#include "platform/created_file.h"
#include "platform/private_directory.h"
#include "platform/program_output.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"
#include "platform/termination_signals.h"

namespace {

CreatedFile archive;  // FILE, from its creation until it is proved or removed
char list_directory[kPrivateDirectoryRoom];  // empty while there is none
char list_path[kPrivateDirectoryRoom + 8];

// What any end before the proof does to FILE: it goes, with a word that no backup was made.
void RemoveUnfinishedArchive() {
  if (archive.directory < 0) return;
  const char* const name = archive.final_path;
  const bool removed = RemoveCreated(archive);
  OutputLine line;
  AppendVisible(line, std::string_view(name));
  Append(line,
         removed
             ? ": removed again: no backup was made"
             : ": left alone (the name no longer reaches the archive made): no backup was made");
  WriteToErrors(line);
}

void RemoveListDirectory() {
  if (list_directory[0] == '\0') return;
  RemoveDirectoryTree(list_directory);
  list_directory[0] = '\0';
}

// "WHAT: WHY", and the end with kBackupNotMade, FILE removed on the way out.
[[noreturn]] void NotMade(std::string_view what, const OutputLine& why) {
  OutputLine line;
  AppendVisible(line, what);
  Append(line, ": ");
  Append(line, {why.text, why.length});
  WriteToErrors(line);
  EndRun(kBackupNotMade);
}

[[noreturn]] void NotMadeFor(std::string_view what, std::string_view doing, IoError error) {
  OutputLine why;
  Append(why, doing);
  AppendIoError(why, error);
  NotMade(what, why);
}

// An archive already there may be the only copy of the files from before a run: it is never
// written over, and nothing else is done.
[[noreturn]] void RefuseNameTaken(const char* file) {
  OutputLine line;
  AppendVisible(line, std::string_view(file));
  Append(line,
         " is there already, and may be the only copy of the files from before a run: it was "
         "left as it is");
  WriteToErrors(line);
  line.length = 0;
  Append(line, "To check it: tolvanex-list --check ");
  AppendVisible(line, std::string_view(file));
  WriteToErrors(line);
  line.length = 0;
  Append(line, "For a new backup, give another name.");
  WriteToErrors(line);
  EndRun(kBackupNameTaken);
}

// FILE itself is never made part-way: the archive is written under a name of its own beside it
// and takes FILE's name only once proved.
void CreateArchive(const char* file) {
  bool taken = false;
  if (const IoError error = LookForName(file, taken); error != kIoNone) {
    NotMadeFor(file, "cannot be looked for: ", error);
  }
  if (taken) RefuseNameTaken(file);
  const IoError error = CreateBeside(file, archive);
  if (error != kIoNone) NotMadeFor(archive.own_name, "cannot be made: ", error);
  CleanUpAtEveryEnd(RemoveUnfinishedArchive);
}

// The walk's action for the list of files to save: the files `tolvanex-list -0` names, each
// under its absolute path, which the check and a restore find it by.
void ListFileToSave(void* context, const LastReadVisit& visit) {
  EndIfInterrupted();
  // A file a run would skip as not its own is saved too, where it can be read (ListOpenedFile).
  const bool skipped = visit.file == nullptr && SkippedAsNotOurs(visit.refusal);
  if (visit.file == nullptr && !skipped) return;
  if (!skipped) {
    StopWhereTheRunWouldWrite(visit);
    if (visit.file->read_only) return;
  }
  static char resolved[kResolvedPathRoom];
  if (!ResolvePath(*visit.name, resolved)) {
    if (!skipped) CheckIo();
    TakeIoError();  // named as the run builds it, which this user cannot follow: not saved
    return;
  }
  if (resolved[0] != '/') {
    OutputLine why;
    Append(why,
           "no absolute path (the BBS lies deeper than an absolute name reaches): a backup "
           "saves each file under its absolute path");
    NotMade(TextOf(*visit.name), why);
  }
  ListOpenedFile(context, visit);
}

// The walk as `tolvanex-list -0` makes it, the same stops included, into a file of names in a
// private directory; the number of names.
std::int64_t ListFiles(bool under_held_locks) {
  if (const IoError error = MakePrivateDirectory(list_directory); error != kIoNone) {
    list_directory[0] = '\0';
    NotMadeFor("the list of files", "no private directory for it: ", error);
  }
  CleanUpAtEveryEnd(RemoveListDirectory);
  std::snprintf(list_path, sizeof list_path, "%s/files", list_directory);
  CreatedFile list;
  if (const IoError error = CreateExclusively(list_path, list); error != kIoNone) {
    NotMadeFor(list_path, "cannot be made: ", error);
  }
  ListedPaths listed;
  listed.descriptor = list.descriptor;
  listed.name = list_path;
  listed.terminator = '\0';
  listed.with_skipped = true;
  SquishBaseWalk walk = LookingWalk();
  walk.under_held_locks = under_held_locks;
  walk.context = &listed;
  walk.list_opened = [](void*, RecordFile&) {};
  walk.last_read_file = ListFileToSave;
  ForgetSkippedFiles();
  WalkBaseList(ReadBaseListName(walk), walk);
  if (const IoError error = CloseCreated(list); error != kIoNone) {
    NotMadeFor(list_path, "cannot be closed: ", error);
  }
  KeepCreated(list);
  return listed.count;
}

// tar writes the archive into FILE, in the BBS's directory, where a relative name of the list
// is taken from. In the GNU form, whose records the check reads itself: a name longer than a
// header holds comes in a long-name record, never in a pax header.
void WriteArchive() {
  const char* const argv[] = {"tar", "--format=gnu", "--null", "-czPf", "-", "-T", list_path,
                              nullptr};
  ChildStreams streams;
  streams.output = archive.descriptor;
  const ChildEnd end = RunToItsEnd(argv, streams);
  if (end.our_signal != 0) EndBySignal(end.our_signal);
  if (end.start_error != kIoNone) NotMadeFor("tar", "cannot be started: ", end.start_error);
  if (end.exit_status != 0) {
    OutputLine why;
    Append(why, "ended with ");
    AppendChildEnd(why, end);
    NotMade("tar", why);
  }
  RemoveListDirectory();
  if (const IoError error = FlushCreated(archive); error != kIoNone) {
    NotMadeFor(archive.final_path, "cannot be put on the disk: ", error);
  }
}

struct Proof {
  std::int64_t files = 0;
  std::int64_t differing = 0;
};

// The walk's action for the proof: each file a run would change against its copy in the
// archive, which must be the same bytes.
void ProveFile(void* context, const LastReadVisit& visit) {
  static char resolved[kResolvedPathRoom];
  RecordFile skipped;
  RecordFile* file = visit.file;
  if (file == nullptr) {
    // Saved where it can be read (ListFiles): proved the same way.
    if (!SkippedAsNotOurs(visit.refusal)) return;
    if (!ResolvePath(*visit.name, resolved)) {
      TakeIoError();
      return;
    }
    if (!OpenSkippedToRead(visit, resolved, skipped)) return;
    if (SkippedFileMetBefore(skipped, visit.record)) {
      CloseFile(skipped);
      return;
    }
    file = &skipped;
  } else {
    if (file->read_only) return;
    if (!ResolvePath(*visit.name, resolved)) CheckIo();
  }
  EndIfInterrupted();
  const CheckFinding finding = CompareWithSavedCopy(*file, resolved);
  CloseFile(skipped);
  auto& proof = *static_cast<Proof*>(context);
  ++proof.files;
  if (finding.state == CheckState::kAsInBackup || finding.state == CheckState::kLeftAsItIs) {
    return;
  }
  ++proof.differing;
  OutputLine line;
  Append(line, "record ");
  AppendNumber(line, visit.record);
  Append(line, ": ");
  AppendVisible(line, std::string_view(resolved));
  Append(line, finding.state == CheckState::kNotInBackup
                   ? ": not in the archive (the base list changed while it was saved)"
                   : ": not as in the archive (written while it was saved)");
  WriteToErrors(line);
}

// The archive unpacked again, and every file a run would change compared with its copy.
void ProveArchive(std::int64_t listed, bool under_held_locks) {
  IoError error = kIoNone;
  const int written = ReopenToRead(archive, error);
  if (written < 0) NotMadeFor(archive.path, "cannot be read back: ", error);
  OpenWrittenArchive(written, archive.final_path, kBackupNotMade);  // and closes `written`
  Proof proof;
  SquishBaseWalk walk = LookingWalk();
  walk.under_held_locks = under_held_locks;
  walk.context = &proof;
  walk.list_opened = [](void*, RecordFile&) {};
  walk.last_read_file = ProveFile;
  ForgetSkippedFiles();
  WalkBaseList(ReadBaseListName(walk), walk);
  EndIfInterrupted();
  if (proof.differing == 0 && proof.files == listed) return;
  OutputLine why;
  Append(why, "does not hold every file a run would change as it is now");
  if (proof.differing == 0) Append(why, " (the base list changed while it was saved)");
  NotMade(archive.final_path, why);
}

// The proved archive takes FILE's name, which nothing may have taken meanwhile. Named but with
// its name not on the disk, it goes again with the stop: a power cut could take the name away
// after the run's first change.
void PlaceArchive() {
  const IoError error = PlaceCreated(archive);
  if (archive.name_taken) RefuseNameTaken(archive.final_path);
  if (error != kIoNone) NotMadeFor(archive.final_path, "cannot be given its name: ", error);
  KeepCreated(archive);
}

}  // namespace

void StartBackup(const char* file) {
  HoldEndingSignals();
  // A reader that goes away ends the backup through a failed write, which removes the archive,
  // rather than by SIGPIPE, which would leave it.
  HoldBrokenPipe();
  CreateArchive(file);
}

std::int64_t FinishBackup(bool under_held_locks) {
  const std::int64_t listed = ListFiles(under_held_locks);
  EndIfInterrupted();
  WriteArchive();
  ProveArchive(listed, under_held_locks);
  PlaceArchive();
  return listed;
}

void MakeBackup(const char* file, const char* bbs_directory) {
  StartBackup(file);
  if (bbs_directory != nullptr) EnterBbsDirectory(bbs_directory);
  const std::int64_t listed = FinishBackup(false);
  OutputLine line;
  Append(line, "saved ");
  AppendNumber(line, listed);
  Append(line, " files in ");
  AppendVisible(line, std::string_view(file));
  Append(line, "\n");
  WriteToOutput(line);
  EndRun(0);
}
