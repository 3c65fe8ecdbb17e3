#include "list/list_backup.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "bbsdata/base_list.h"
#include "bbsdata/bbs_directory.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "lastread/repaired_files.h"
#include "lastread/stop_words_shape.h"
#include "list/backup_words.h"
#include "list/check_backup.h"
#include "list/list_check.h"
#include "list/list_paths.h"
#include "list/list_stops.h"
#include "platform/child_process.h"
#include "platform/created_file.h"
#include "platform/descriptor_identity.h"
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

void RemoveListDirectory() { RemovePrivateDirectory(list_directory); }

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

// Which of the walk's files a backup saves: each a run would change, as `tolvanex-list -0`
// names it, and each a run would skip as not its own to rewrite that this user can read, so
// that a later check, by any user, tells what any run did to it. Each under its absolute
// path, which the check and a restore find it by; its resolved path is left in `resolved`.
enum class ToSave : std::uint8_t { kNone, kOpen, kSkipped };

char resolved[kResolvedPathRoom];

// The skipped files saved so far, by identity: the walk's once-per-file rule passes over a
// second name of a file it opened, but not of one it refused, and a second name of one file
// would go into the archive as a hard link, which no backup holds.
RepairedFiles skipped_files;

bool SkippedFileSaved(const LiveFile& live, std::int64_t record) {
  FileIdentity identity;
  if (const IoError error = IdentityOfDescriptor(live.descriptor, identity); error != kIoNone) {
    SetIoErrorOn(error, CountedFromText(resolved));
    CheckIo();
  }
  if (EarlierRecordOf(skipped_files, identity) != 0) return true;
  if (MakeRoomFor(skipped_files, static_cast<std::int64_t>(skipped_files.count) + 1) !=
          RoomForFiles::kMade ||
      !NoteRepaired(skipped_files, identity, record)) {
    SetIoErrorOn(kIoOutOfMemory, CountedFromText(resolved));
    CheckIo();
  }
  return false;
}

ToSave FileToSave(const LastReadVisit& visit) {
  EndIfInterrupted();
  if (NotOursReason(visit.refusal) != nullptr) {
    if (!ResolvePath(*visit.name, resolved)) {
      TakeIoError();  // beyond this user's reach: no copy can be made
      return ToSave::kNone;
    }
    LiveFile live = OpenLiveFile(resolved);
    if (live.descriptor < 0) return ToSave::kNone;
    const bool saved = SkippedFileSaved(live, visit.record);
    CloseLiveFile(live);
    return saved ? ToSave::kNone : ToSave::kSkipped;
  }
  if (visit.file == nullptr) return ToSave::kNone;
  StopWhereTheRunWouldWrite(visit);
  // A file the run can open for reading alone (a read-only file system; one with entries to
  // move stopped above) is never changed, and a restore could not write it back.
  if (visit.file->read_only) return ToSave::kNone;
  if (!ResolvePath(*visit.name, resolved)) CheckIo();
  if (resolved[0] != '/') {
    OutputLine why;
    Append(why,
           "no absolute path (the BBS lies deeper than an absolute name reaches): a backup "
           "saves each file under its absolute path");
    NotMade(TextOf(*visit.name), why);
  }
  return ToSave::kOpen;
}

void ListFileToSave(void* context, const LastReadVisit& visit) {
  if (FileToSave(visit) == ToSave::kNone) return;
  ListPath(*static_cast<ListedPaths*>(context), resolved);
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
  SquishBaseWalk walk = LookingWalk();
  walk.under_held_locks = under_held_locks;
  walk.context = &listed;
  walk.list_opened = [](void*, RecordFile&) {};
  walk.last_read_file = ListFileToSave;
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
  const char* const argv[] = {"tar", "--format=gnu", "--null",  "-czPf",
                              "-",   "-T",           list_path, nullptr};
  ChildStreams streams;
  streams.output = archive.descriptor;
  const ChildEnd end = RunToItsEnd(argv, streams);
  if (end.our_signal != 0) EndBySignal(end.our_signal);
  if (end.start_error != kIoNone) NotMadeFor("tar", "cannot be started: ", end.start_error);
  if (end.exit_status != 0) {
    OutputLine why;
    Append(why, "ended with ");
    AppendChildEnd(why, end);
    AppendChildSaid(why, end);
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

void NotAsSaved(std::int64_t record, std::string_view why) {
  OutputLine line;
  Append(line, "record ");
  AppendNumber(line, record);
  Append(line, ": ");
  AppendVisible(line, std::string_view(resolved));
  Append(line, ": ");
  Append(line, why);
  WriteToErrors(line);
}

// The walk's action for the proof: each file the backup saves against its copy in the
// archive, which must be the same bytes.
void ProveFile(void* context, const LastReadVisit& visit) {
  const ToSave kind = FileToSave(visit);
  if (kind == ToSave::kNone) return;
  auto& proof = *static_cast<Proof*>(context);
  ++proof.files;
  const std::int64_t member = BackupMemberNumber(resolved);
  if (member >= 0) NoteMemberCompared(member);
  CheckFinding finding;
  if (kind == ToSave::kOpen) {
    finding = CompareWithSavedCopy(*visit.file, resolved);
  } else {
    LiveFile live = OpenLiveFile(resolved);
    if (live.descriptor < 0) {
      ++proof.differing;
      NotAsSaved(visit.record, "cannot be read again (changed while it was saved)");
      return;
    }
    finding = CompareLiveWithSavedCopy(live, resolved);
    CloseLiveFile(live);
  }
  if (finding.state == CheckState::kAsInBackup || finding.state == CheckState::kLeftAsItIs) {
    return;
  }
  ++proof.differing;
  NotAsSaved(visit.record, finding.state == CheckState::kNotInBackup
                               ? "not in the archive (the base list changed while it was saved)"
                               : "not as in the archive (written while it was saved)");
}

// The archive read and unpacked again, and every file it saves compared with its copy; the
// archive holds no other.
void CountMemberNotNamed(void* context, const char*, std::int64_t) {
  ++*static_cast<std::int64_t*>(context);
}

void ProveArchive(std::int64_t listed, bool under_held_locks) {
  IoError error = kIoNone;
  const int written = ReopenToRead(archive, error);
  if (written < 0) NotMadeFor(archive.final_path, "cannot be read back: ", error);
  OpenWrittenArchive(written, archive.final_path, kBackupNotMade);  // and closes `written`
  Proof proof;
  ForgetRepairedFiles(skipped_files);
  SquishBaseWalk walk = LookingWalk();
  walk.under_held_locks = under_held_locks;
  walk.context = &proof;
  walk.list_opened = [](void*, RecordFile&) {};
  walk.last_read_file = ProveFile;
  WalkBaseList(ReadBaseListName(walk), walk);
  EndIfInterrupted();
  std::int64_t not_named = 0;
  ForEachMemberNotCompared(CountMemberNotNamed, &not_named);
  if (proof.differing == 0 && proof.files == listed && not_named == 0) return;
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
  AppendCount(line, listed, "file", "files");
  Append(line, " in ");
  AppendVisible(line, std::string_view(file));
  Append(line, "\n");
  WriteToOutput(line);
  EndRun(0);
}
