#include "list/list_check.h"

#include <cstdio>
#include <string_view>

#include "lastread/last_read_repair.h"
#include "lastread/repaired_files.h"
#include "list/backup_words.h"
#include "list/check_backup.h"
#include "list/list_stops.h"
#include "platform/descriptor_identity.h"
#include "platform/lexical_path.h"
#include "platform/open_beneath.h"
#include "platform/program_output.h"
#include "platform/read_only_file.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"
#include "platform/working_directory.h"

namespace {

// The root directory, beneath which every live file is opened by its absolute path; opened
// at the first need.
ReadOnlyFile root_directory;

// Outside the functions: a path is large.
char resolved_path[kResolvedPathRoom];

void AppendState(OutputLine& line, const CheckFinding& finding) {
  switch (finding.state) {
    case CheckState::kAsInBackup: Append(line, "as in the backup"); break;
    case CheckState::kRepairedOnce: Append(line, "repaired once"); break;
    case CheckState::kShifted:
      Append(line, "shifted ");
      AppendNumber(line, finding.runs);
      Append(line, " times");
      break;
    case CheckState::kInterrupted:
      Append(line, "interrupted, ");
      if (finding.moved == finding.moves) {
        Append(line, "every entry moved, not yet cut");
      } else {
        AppendNumber(line, finding.moved);
        Append(line, " of ");
        AppendNumber(line, finding.moves);
        Append(line, " entries moved");
      }
      break;
    case CheckState::kSeveralRuns: Append(line, "changed by several runs, some cut short"); break;
    case CheckState::kLeftAsItIs: Append(line, "left as it is"); break;
    case CheckState::kPartlyPutBack: Append(line, "partly put back by a restore cut short"); break;
    case CheckState::kChangedOtherwise: Append(line, "changed otherwise"); break;
    case CheckState::kNotInBackup: Append(line, "not in the backup"); break;
  }
}

// Why a live file could not be read, after "gone" or "cannot be read: ".
void AppendWhyUnread(OutputLine& line, const LiveFile& file) {
  switch (file.refusal) {
    case BeneathRefusal::kNotThere: Append(line, "gone: no such file"); return;
    case BeneathRefusal::kThroughLink:
      Append(line, "cannot be read: a symbolic link on its path now, which is never followed");
      return;
    case BeneathRefusal::kNotRegular:
      Append(line, "cannot be read: not a regular file now");
      return;
    case BeneathRefusal::kOutside:
    case BeneathRefusal::kParentPart:
      Append(line, "cannot be read: no plain absolute path");
      return;
    case BeneathRefusal::kNone: break;
  }
  Append(line, "cannot be read: ");
  AppendIoError(line, file.error);
}

// "record N: PATH: " or "member PATH: ", the start of a line.
void StartLine(OutputLine& line, std::int64_t record, std::string_view path) {
  if (record > 0) {
    Append(line, "record ");
    AppendNumber(line, record);
    Append(line, ": ");
  } else {
    Append(line, "member ");
  }
  AppendVisible(line, path);
  Append(line, ": ");
}

void EndLine(OutputLine& line, const char* skip_reason, bool unlisted) {
  if (skip_reason != nullptr) {
    Append(line, ": skipped by a run: ");
    Append(line, skip_reason);
  }
  if (unlisted) Append(line, ": not in the base list");
  Append(line, "\n");
  WriteToOutput(line);
}

void Count(CheckPicture& picture, const CheckFinding& finding, const char* skip_reason,
           bool unlisted) {
  ++picture.of[static_cast<int>(finding.state)];
  if (skip_reason != nullptr) ++picture.skipped;
  if (unlisted) ++picture.unlisted;
}

void WriteFindingLine(std::int64_t record, std::string_view path, const CheckFinding& finding,
                      const char* skip_reason, bool unlisted) {
  OutputLine line;
  StartLine(line, record, path);
  AppendState(line, finding);
  EndLine(line, skip_reason, unlisted);
}

// A member whose live file cannot be read now: named, and never compared.
void CountUnread(CheckPicture& picture, std::int64_t record, std::string_view path,
                 const LiveFile& file, const char* skip_reason) {
  ++picture.gone;
  OutputLine line;
  StartLine(line, record, path);
  AppendWhyUnread(line, file);
  EndLine(line, skip_reason, false);
}

// The member at `path` compared with its live file `file` (opened there by OpenLiveFile, and
// closed here): counted and named, and noted as compared; `record` 0 for a member the walk did
// not name.
void CompareMemberAt(CheckPicture& picture, std::int64_t record, std::int64_t member,
                     const char* path, LiveFile& file, const char* skip_reason) {
  NoteMemberCompared(member);
  if (file.descriptor < 0) {
    CountUnread(picture, record, path, file, skip_reason);
    return;
  }
  const CheckFinding finding = CompareLiveWithSavedCopy(file, path);
  CloseLiveFile(file);
  const bool unlisted = record == 0;
  Count(picture, finding, skip_reason, unlisted);
  WriteFindingLine(record, path, finding, skip_reason, unlisted);
}

// The skipped files met so far, by identity: the walk's once-per-file rule passes over a
// second name of a file it opened, but not of one it refused.
RepairedFiles skipped_files;

bool SkippedFileMetBefore(const LiveFile& live, std::int64_t record) {
  FileIdentity identity;
  if (const IoError error = IdentityOfDescriptor(live.descriptor, identity); error != kIoNone) {
    SetIoErrorOn(error, CountedFromText(resolved_path));
    CheckIo();
  }
  if (EarlierRecordOf(skipped_files, identity) != 0) return true;
  if (MakeRoomFor(skipped_files, static_cast<std::int64_t>(skipped_files.count) + 1) !=
          RoomForFiles::kMade ||
      !NoteRepaired(skipped_files, identity, record)) {
    SetIoErrorOn(kIoOutOfMemory, CountedFromText(resolved_path));
    CheckIo();
  }
  return false;
}

// A file a run would pass over as not its own to rewrite: compared all the same where the
// backup holds it, its skip reason after its state.
void CheckSkippedFile(CheckPicture& picture, const LastReadVisit& visit, const char* reason) {
  const bool reached = ResolvePath(*visit.name, resolved_path);
  LiveFile live;
  if (reached) {
    live = OpenLiveFile(resolved_path);
    if (live.descriptor >= 0 && SkippedFileMetBefore(live, visit.record)) {
      CloseLiveFile(live);
      return;
    }
  } else {
    // Where this user cannot follow the name to the file: the path it spells, which a backup
    // made by another user would hold it under.
    TakeIoError();
    char directory[kResolvedPathRoom];
    if (!CurrentDirectory(directory) ||
        !LexicalAbsolute(directory, TextOf(*visit.name), resolved_path)) {
      const std::string_view name = TextOf(*visit.name);
      std::snprintf(resolved_path, sizeof resolved_path, "%.*s", static_cast<int>(name.size()),
                    name.data());
    }
  }
  const std::int64_t member = BackupMemberNumber(resolved_path);
  if (member < 0) {
    CloseLiveFile(live);
    CheckFinding finding;
    finding.state = CheckState::kNotInBackup;
    Count(picture, finding, reason, false);
    WriteFindingLine(visit.record, resolved_path, finding, reason, false);
    return;
  }
  if (!reached) {
    NoteMemberCompared(member);
    ++picture.gone;
    OutputLine line;
    StartLine(line, visit.record, resolved_path);
    Append(line, "cannot be read: its path cannot be followed by this user");
    EndLine(line, reason, false);
    return;
  }
  CompareMemberAt(picture, visit.record, member, resolved_path, live, reason);
}

void CheckLastReadFile(void* context, const LastReadVisit& visit) {
  CheckPicture& picture = static_cast<CheckRun*>(context)->picture;
  EndIfInterrupted();
  if (const char* reason = NotOursReason(visit.refusal); reason != nullptr) {
    CheckSkippedFile(picture, visit, reason);
    return;
  }
  // Not there, no file to shift at all, or the same file as an earlier record's.
  if (visit.file == nullptr) return;
  // A run would stop at this file's first write: said, and its bytes compared all the same,
  // since a run before the volume became read-only may have changed them.
  const bool stops = ReportStopWhereTheRunWouldWrite(visit);
  if (stops) picture.run_would_stop = true;
  if (!ResolvePath(*visit.name, resolved_path)) CheckIo();
  const std::int64_t member = BackupMemberNumber(resolved_path);
  // A file a run could only read and leaves as it is holds nothing a backup must have.
  if (member < 0 && visit.file->read_only && !stops) return;
  if (member >= 0) NoteMemberCompared(member);
  const CheckFinding finding = CompareWithSavedCopy(*visit.file, resolved_path);
  Count(picture, finding, nullptr, false);
  WriteFindingLine(visit.record, resolved_path, finding, nullptr, false);
}

// Each stop the walk meets: said as the preview says it, and the walk goes on.
void SayBbsFileReached(void* context, const LastReadVisit& visit, const char* which,
                       const CountedString& bbs_file) {
  static_cast<CheckRun*>(context)->picture.run_would_stop = true;
  ReportBbsFileReached(context, visit, which, bbs_file);
}

void SayUnlockableLastRead(void* context, const LastReadVisit& visit, FileLock lock) {
  static_cast<CheckRun*>(context)->picture.run_would_stop = true;
  ReportUnlockableLastRead(context, visit, lock);
}

void SayUnlockableBaseList(void* context, const CountedString& name, FileLock lock) {
  static_cast<CheckRun*>(context)->picture.run_would_stop = true;
  ReportUnlockableBaseList(context, name, lock);
}

// tarvix.dat or the base list cannot be opened: no walk at all, but every member is still
// compared.
void SayUnopenableBbsFile(void* context, const char* which, const CountedString& name,
                          IoError error, OpenRefusal refusal) {
  auto& run = *static_cast<CheckRun*>(context);
  run.picture.run_would_stop = true;
  ReportUnopenableBbsFile(context, which, name, error, refusal);
  FinishCheck(run);
}

void CheckMemberNotNamed(void* context, const char* path, std::int64_t) {
  EndIfInterrupted();
  LiveFile live = OpenLiveFile(path);
  CompareMemberAt(*static_cast<CheckPicture*>(context), 0, BackupMemberNumber(path), path, live,
                  nullptr);
}

CheckFinding CompareDescriptor(int live, std::int64_t size, const CountedString& name,
                               const char* resolved) {
  CheckFinding finding;
  SavedCopy saved = OpenSavedCopy(resolved, live);
  if (saved.descriptor < 0) {
    finding.state = CheckState::kNotInBackup;
    return finding;
  }
  // The saved copy's name, as a failed read names it: its path inside the backup, told apart
  // from the live file's (cut to what a name holds).
  const char* member = resolved;
  while (*member == '/') ++member;
  const CountedString saved_name = CountedFromText(member);
  KeepAccessTime(live);
  CheckedBytes now;
  now.descriptor = live;
  now.size = size;
  now.name = &name;
  CheckedBytes copy;
  copy.descriptor = saved.descriptor;
  copy.size = saved.size;
  copy.name = &saved_name;
  finding = FindStateOrPartlyPutBack(now, copy, EndIfInterrupted);
  if (const IoError error = TakeIoError(); error != kIoNone) {
    const std::string_view failed = TextOf(LastFailedFile());
    if (failed == TextOf(saved_name) && failed != TextOf(name)) {
      SavedCopyUnreadable(resolved, error);
    }
    SetIoErrorOn(error, LastFailedFile());
    CheckIo();
  }
  CloseSavedCopy(saved);
  return finding;
}

}  // namespace

// Why a run would pass over a file it may not rewrite, in the preview's words; nullptr for a
// file that is not there or no file to shift at all, which holds nothing to check.
const char* NotOursReason(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNotOurs: return "not readable and writable by this user";
    case OpenRefusal::kAppendOnly: return "append-only";
    case OpenRefusal::kImmutable: return "immutable";
    // No reason to print for these: the caller goes on to visit.file, which decides whether there
    // is anything to compare.
    case OpenRefusal::kNone:
    case OpenRefusal::kNotThere:
    case OpenRefusal::kNotRegular:
    case OpenRefusal::kNulInName: break;
  }
  return nullptr;
}

SquishBaseWalk CheckingWalk(CheckRun& run) {
  SquishBaseWalk walk = LookingWalk();
  walk.past_stops = true;
  walk.context = &run;
  walk.list_opened = [](void*, RecordFile&) {};
  walk.last_read_file = CheckLastReadFile;
  walk.bbs_file_unopenable = SayUnopenableBbsFile;
  walk.base_list_unlockable = SayUnlockableBaseList;
  walk.bbs_file_reached = SayBbsFileReached;
  walk.last_read_unlockable = SayUnlockableLastRead;
  return walk;
}

void FinishCheck(CheckRun& run) {
  ForEachMemberNotCompared(CheckMemberNotNamed, &run.picture);
  EndIfInterrupted();
  EndRun(WriteVerdict(run.picture, run.backup_name, run.bbs_directory));
}

LiveFile OpenLiveFile(const char* path) {
  LiveFile live;
  if (path[0] != '/') {
    live.refusal = BeneathRefusal::kOutside;
    return live;
  }
  if (root_directory.descriptor < 0) {
    if (const IoError error = OpenRootDirectory(root_directory); error != kIoNone) {
      live.error = error;
      return live;
    }
  }
  const BeneathFile file = OpenBeneath(root_directory.descriptor, path);
  live.descriptor = file.descriptor;
  live.size = file.size;
  live.refusal = file.refusal;
  live.error = file.error;
  return live;
}

void CloseLiveFile(LiveFile& file) {
  ReadOnlyFile open;
  open.descriptor = file.descriptor;
  CloseReadOnly(open);
  file.descriptor = -1;
}

CheckFinding CompareWithSavedCopy(RecordFile& file, const char* resolved) {
  const std::int64_t size = ByteCount(file);
  CheckIo();
  return CompareDescriptor(file.descriptor, size, file.name, resolved);
}

CheckFinding CompareLiveWithSavedCopy(const LiveFile& file, const char* resolved) {
  return CompareDescriptor(file.descriptor, file.size, CountedFromText(resolved), resolved);
}

void AppendCheckState(OutputLine& line, const CheckFinding& finding) { AppendState(line, finding); }
