#include "list/restore_backup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "bbsdata/bbs_directory.h"
#include "bbsdata/config_record.h"
#include "lastread/last_read_repair.h"
#include "lastread/stop_words_shape.h"
#include "list/check_backup.h"
#include "list/check_state.h"
#include "list/list_check.h"
#include "list/list_stops.h"
#include "platform/directory_lock.h"
#include "platform/lexical_path.h"
#include "platform/open_beneath.h"
#include "platform/program_output.h"
#include "platform/read_only_file.h"
#include "platform/rewritten_file.h"
#include "platform/run_end.h"
#include "platform/termination_signals.h"

namespace {

enum class Action : std::uint8_t { kPutBack, kLeave, kRefuse };

// Why a member is refused.
enum class Refusal : std::uint8_t {
  kNone,
  kChangedOtherwise,
  kGone,
  kThroughLink,
  kParentPart,
  kNotRegular,
  kBbsFile,     // tarvix.dat or the base list
  kBarred,      // `bar` says what keeps this user from rewriting it
  kUnreadable,  // `error` and `cause`
};

// What was decided for one member, before anything was written.
struct Decision {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  CheckFinding finding;  // kPartlyPutBack where an earlier restore was cut short inside it
  Action action = Action::kRefuse;
  Refusal refusal = Refusal::kNone;
  RewriteBar bar = RewriteBar::kNone;
  IoError error = kIoNone;
  FailureCause cause = FailureCause::kAsNumbered;
};

struct Restore {
  RestoreRequest request;
  ReadOnlyFile root;  // "/", which every saved path is opened beneath
  Decision* decisions = nullptr;
  std::int64_t members = 0;
  std::int64_t next = 0;  // the member in hand, in the backup's order
  std::int64_t put_back = 0;
  std::int64_t left = 0;
  std::int64_t refused = 0;
  bool writing = false;  // the second pass has begun
};

Restore restore;  // one a program; the signal's stop words read it

// The BBS's locks, as a run takes them, held until the program ends.
LockedDirectory list_directory;
ReadOnlyFile base_list;

void AppendError(OutputLine& line, IoError error, FailureCause cause) {
  AppendCause(line, error, FailureCauseWords(cause));
}

// The state a run left, in the check's words.
void AppendRunState(OutputLine& line, const Decision& decision) {
  const CheckFinding& finding = decision.finding;
  switch (finding.state) {
    case CheckState::kRepairedOnce:
    case CheckState::kShifted:
    case CheckState::kInterrupted:
    case CheckState::kSeveralRuns: AppendCheckState(line, finding); break;
    case CheckState::kPartlyPutBack: Append(line, "partly put back"); break;
    case CheckState::kChangedOtherwise: Append(line, "changed otherwise; forced"); break;
    default: Append(line, "as in the backup"); break;
  }
}

void AppendRefusal(OutputLine& line, const Decision& decision) {
  switch (decision.refusal) {
    case Refusal::kChangedOtherwise: Append(line, "changed otherwise"); return;
    case Refusal::kGone: Append(line, "gone: a restore makes no file"); return;
    case Refusal::kThroughLink: Append(line, "reached through a symbolic link"); return;
    case Refusal::kParentPart: Append(line, "a \"..\" in its path"); return;
    case Refusal::kNotRegular: Append(line, "not a regular file"); return;
    case Refusal::kBbsFile:
      Append(line, "one of the BBS's own files, which a run never writes");
      return;
    case Refusal::kUnreadable:
      Append(line, "cannot be read: ");
      AppendError(line, decision.error, decision.cause);
      return;
    case Refusal::kBarred:
    case Refusal::kNone: break;
  }
  switch (decision.bar) {
    case RewriteBar::kNotOurs: Append(line, "not readable and writable by this user"); return;
    case RewriteBar::kReadOnlyFileSystem: Append(line, "on a read-only file system"); return;
    case RewriteBar::kAppendOnly: Append(line, "append-only"); return;
    case RewriteBar::kImmutable: Append(line, "immutable"); return;
    case RewriteBar::kNone: break;
  }
}

// "PATH: WHAT (WHY)", as done, or with -n and at a refusal as it would be done.
void WriteMemberLine(const char* path, const Decision& decision, bool done) {
  OutputLine line;
  AppendVisible(line, std::string_view(path));
  switch (decision.action) {
    case Action::kPutBack:
      Append(line, done ? ": put back (was " : ": would be put back (");
      AppendRunState(line, decision);
      break;
    case Action::kLeave:
      Append(line, done ? ": left (" : ": would be left (");
      Append(line, "as in the backup");
      break;
    case Action::kRefuse:
      Append(line, ": refused (");
      AppendRefusal(line, decision);
      break;
  }
  Append(line, ")\n");
  WriteToOutput(line);
}

void WriteCounts(bool done) {
  OutputLine line;
  AppendNumber(line, restore.put_back);
  Append(line, done ? " put back, " : " would be put back, ");
  AppendNumber(line, restore.left);
  Append(line, done ? " left, " : " would be left, ");
  AppendNumber(line, restore.refused);
  Append(line, " refused\n");
  WriteToOutput(line);
}

void WriteLastLine(std::string_view words) {
  OutputLine line;
  Append(line, words);
  Append(line, "\n");
  WriteToOutput(line);
}

// The path of the member in hand, for the stop words: filled as each is reached.
char in_hand[PATH_MAX];

void NoteInHand(const char* path) {
  std::size_t i = 0;
  for (; path[i] != '\0' && i + 1 < sizeof in_hand; ++i) in_hand[i] = path[i];
  in_hand[i] = '\0';
}

// A stop once the writing began: what stopped it, what was put back, and how to finish.
// `touched`: the file in hand may be part written.
void WriteStopWords(std::string_view at, std::string_view cause, bool touched) {
  OutputLine line;
  Append(line, "the restore stopped ");
  Append(line, at);
  AppendVisible(line, std::string_view(in_hand));
  Append(line, ": ");
  Append(line, cause);
  WriteToErrors(line);
  line.length = 0;
  if (restore.put_back == 0 && !touched) {
    Append(line, "nothing was written: every file is as it was");
  } else {
    if (restore.put_back == 0) {
      Append(line, "no file was put back before it");
    } else {
      AppendNumber(line, restore.put_back);
      Append(line, restore.put_back == 1 ? " file was" : " files were");
      Append(line, " put back before it (the lines above)");
    }
    if (touched) {
      Append(line, "; ");
      AppendVisible(line, std::string_view(in_hand));
      Append(line, " may be part written");
    }
    Append(line, "; the files after it are as they were");
  }
  WriteToErrors(line);
  line.length = 0;
  Append(line, "to finish the restore, run the same command again");
  WriteToErrors(line);
}

[[noreturn]] void StopAt(std::string_view cause, bool touched) {
  WriteStopWords("at ", cause, touched);
  EndRun(kRestoreStopped);
}

[[noreturn]] void StopAtFor(std::string_view doing, IoError error, FailureCause cause,
                            bool touched) {
  OutputLine why;
  Append(why, doing);
  AppendError(why, error, cause);
  StopAt({why.text, why.length}, touched);
}

// Between files, and between pieces of a file read to decide: an ending signal that came
// meanwhile ends the restore, after its words, by that signal.
void StopIfInterrupted() {
  const int signal_number = TakeHeldEndingSignal();
  if (signal_number == 0) return;
  OutputLine cause;
  Append(cause, "ended by ");
  Append(cause, TerminatingSignalName(signal_number));
  if (restore.writing) {
    WriteStopWords("before ", {cause.text, cause.length}, false);
  } else {
    OutputLine line;
    Append(line, "the restore was ");
    Append(line, {cause.text, cause.length});
    Append(line, " before it wrote anything: every file is as it was");
    WriteToErrors(line);
  }
  EndBySignal(signal_number);
}

// The BBS's own files, which a restore never writes whatever the archive holds, and, to put
// files back, the locks a run takes: the base list's directory, then the base list, both
// exclusive and held to the end, so that no run starts meanwhile. Without BBS-DIR, a working
// directory that holds no tarvix.dat leaves each file's own lock alone.
void FindTheBbs(bool directory_given, bool to_lock) {
  if (!directory_given) {
    ReadOnlyFile configuration;
    OpenToRead(kFromWorkingDirectory, "tarvix.dat", false, configuration);
    TakeIoError();
    const bool missing = configuration.missing;
    CloseReadOnly(configuration);
    if (missing) return;
  }
  const SquishBaseWalk walk = LookingWalk();
  const CountedString list_name = ReadBaseListName(walk);
  char path[kCountedStringRoom + 1];
  IoError error = kIoNone;
  if (!PathNameOf(list_name, path)) {
    error = IoErrorFromErrno(EINVAL);  // a NUL in the name
  } else {
    error = OpenToRead(kFromWorkingDirectory, path, false, base_list);
  }
  if (error == kIoNone && !base_list.regular) error = IoErrorFromErrno(EISDIR);
  if (error != kIoNone) {
    OutputLine line;
    AppendVisible(line, list_name);
    Append(line, ": the base list cannot be opened to lock it: ");
    AppendError(line, error, LastFailureCause());
    Append(line, "; nothing was written");
    WriteToErrors(line);
    EndRun(1);
  }
  if (!to_lock) return;
  list_directory.name = CountedFromText(DirectoryPart(TextOf(list_name)));
  const FileLock directory_lock = LockDirectory(list_directory, true);
  if (directory_lock == FileLock::kHeld) {
    ReportUnlockableBaseList(nullptr, list_directory.name, directory_lock);
    EndRun(1);
  }
  // A directory that cannot be opened or locked leaves the list's own lock, as for a run.
  if (directory_lock != FileLock::kTaken) TakeIoError();
  const FileLock list_lock = LockToRewrite(base_list.descriptor);
  if (list_lock != FileLock::kTaken) {
    ReportUnlockableBaseList(nullptr, list_name, list_lock);
    EndRun(1);
  }
}

// The state of the live file open as `live` against its saved copy, as the check finds it;
// false, with the error in `decision`, where the live file cannot be read. A saved copy that
// cannot be read ends the program (kBackupUnreadable).
bool FindLiveState(const char* path, int live, std::int64_t live_size, const SavedCopy& saved,
                   void (*between_pieces)(), Decision& decision) {
  const CountedString live_name = CountedFromText("live");
  const CountedString saved_name = CountedFromText("saved");
  CheckedBytes now{live, live_size, &live_name};
  CheckedBytes copy{saved.descriptor, saved.size, &saved_name};
  decision.finding = FindStateOrPartlyPutBack(now, copy, between_pieces);
  const IoError error = TakeIoError();
  if (error == kIoNone) return true;
  if (TextOf(LastFailedFile()) == TextOf(saved_name)) SavedCopyUnreadable(path, error);
  decision.error = error;
  decision.cause = LastFailureCause();
  return false;
}

// The saved copy of the live file open as `live`; a member the unpacked backup lacks is a
// backup that cannot be read.
SavedCopy SavedCopyOf(const char* path, int live) {
  const SavedCopy saved = OpenSavedCopy(path, live);
  if (saved.descriptor < 0) SavedCopyUnreadable(path, IoErrorFromErrno(ENOENT));
  return saved;
}

bool IsBbsFile(const BeneathFile& live) {
  const FileIdentity& configuration = ConfigurationIdentity();
  if (configuration.regular && configuration.device == live.device &&
      configuration.inode == live.inode) {
    return true;
  }
  return base_list.descriptor >= 0 && SameFile(base_list.descriptor, live.descriptor);
}

void Refuse(Decision& decision, Refusal refusal) {
  decision.action = Action::kRefuse;
  decision.refusal = refusal;
}

bool RefusedOpen(const BeneathFile& live, Decision& decision) {
  switch (live.refusal) {
    case BeneathRefusal::kNone: break;
    case BeneathRefusal::kNotThere: Refuse(decision, Refusal::kGone); return true;
    case BeneathRefusal::kThroughLink:
    case BeneathRefusal::kOutside: Refuse(decision, Refusal::kThroughLink); return true;
    case BeneathRefusal::kParentPart: Refuse(decision, Refusal::kParentPart); return true;
    case BeneathRefusal::kNotRegular: Refuse(decision, Refusal::kNotRegular); return true;
  }
  if (live.error == kIoNone) return false;
  Refuse(decision, Refusal::kUnreadable);
  decision.error = live.error;
  return true;
}

// What becomes of a file in `finding`'s state.
Action ActionFor(const Decision& decision, bool force) {
  switch (decision.finding.state) {
    case CheckState::kAsInBackup:
    case CheckState::kLeftAsItIs: return Action::kLeave;
    case CheckState::kRepairedOnce:
    case CheckState::kShifted:
    case CheckState::kInterrupted:
    case CheckState::kSeveralRuns:
    case CheckState::kPartlyPutBack: return Action::kPutBack;
    default: return force ? Action::kPutBack : Action::kRefuse;
  }
}

// The first pass: each member decided, nothing written.
void Decide(void*, const char* path, std::int64_t) {
  StopIfInterrupted();
  Decision& decision = restore.decisions[restore.next++];
  BeneathFile live = OpenBeneath(restore.root.descriptor, path);
  if (!RefusedOpen(live, decision)) {
    decision.device = live.device;
    decision.inode = live.inode;
    if (IsBbsFile(live)) {
      Refuse(decision, Refusal::kBbsFile);
      CloseWritten(live.descriptor);
      ++restore.refused;
      return;
    }
    SavedCopy saved = SavedCopyOf(path, live.descriptor);
    if (!FindLiveState(path, live.descriptor, live.size, saved, StopIfInterrupted, decision)) {
      Refuse(decision, Refusal::kUnreadable);
    } else {
      decision.action = ActionFor(decision, restore.request.force);
      if (decision.action == Action::kRefuse) decision.refusal = Refusal::kChangedOtherwise;
    }
    if (decision.action == Action::kPutBack) {
      decision.bar = RewriteBarOf(path, live.descriptor);
      if (decision.bar != RewriteBar::kNone) Refuse(decision, Refusal::kBarred);
    }
    CloseSavedCopy(saved);
    CloseWritten(live.descriptor);
  }
  switch (decision.action) {
    case Action::kPutBack: ++restore.put_back; break;
    case Action::kLeave: ++restore.left; break;
    case Action::kRefuse: ++restore.refused; break;
  }
}

void CountMember(void*, const char*, std::int64_t) { ++restore.members; }

// The saved bytes over the live file, from its start to its end, then the cut and the flush:
// however the writing is cut short, the file holds the saved bytes up to some point and what it
// held before from there on.
void WriteSavedBytes(int live, const SavedCopy& saved) {
  static std::uint8_t piece[65536];
  const CountedString saved_name = CountedFromText("saved");
  for (std::int64_t done = 0; done < saved.size;) {
    const std::int64_t left = saved.size - done;
    const auto size = static_cast<std::size_t>(left < 65536 ? left : 65536);
    if (!ReadBytesAt(saved.descriptor, piece, size, done, saved_name)) {
      StopAtFor("its saved copy cannot be read: ", TakeIoError(), LastFailureCause(), done != 0);
    }
    const SystemFailure failure = WriteBackAt(live, piece, size, done);
    if (failure.error != kIoNone)
      StopAtFor("cannot be written: ", failure.error, failure.cause, true);
    done += static_cast<std::int64_t>(size);
  }
  if (const SystemFailure failure = CutTo(live, saved.size); failure.error != kIoNone) {
    StopAtFor("cannot be cut to its saved size: ", failure.error, failure.cause, true);
  }
  if (const SystemFailure failure = FlushWritten(live); failure.error != kIoNone) {
    StopAtFor("cannot be put on the disk: ", failure.error, failure.cause, true);
  }
}

bool SameDecision(const Decision& now, const Decision& then) {
  return now.finding.state == then.finding.state && now.finding.runs == then.finding.runs &&
         now.finding.moved == then.finding.moved && now.finding.moves == then.finding.moves;
}

[[noreturn]] void StopChanged(const Decision& now) {
  OutputLine why;
  Append(why, "changed since the restore looked at it (now ");
  if (now.finding.state == CheckState::kChangedOtherwise) {
    Append(why, "changed otherwise");
  } else {
    AppendRunState(why, now);
  }
  Append(why, ")");
  StopAt({why.text, why.length}, false);
}

// A file decided to be left: still as in the backup.
void LeaveMember(const char* path, const Decision& decision) {
  BeneathFile live = OpenBeneath(restore.root.descriptor, path);
  Decision now;
  if (RefusedOpen(live, now)) {
    OutputLine why;
    Append(why, "changed since the restore looked at it (now ");
    AppendRefusal(why, now);
    Append(why, ")");
    StopAt({why.text, why.length}, false);
  }
  SavedCopy saved = SavedCopyOf(path, live.descriptor);
  if (!FindLiveState(path, live.descriptor, live.size, saved, nullptr, now)) {
    StopAtFor("cannot be read: ", now.error, now.cause, false);
  }
  CloseSavedCopy(saved);
  CloseWritten(live.descriptor);
  if (live.device != decision.device || live.inode != decision.inode ||
      ActionFor(now, false) != Action::kLeave) {
    StopChanged(now);
  }
}

bool NameStillReaches(const char* path, const Decision& decision) {
  BeneathFile again = OpenBeneath(restore.root.descriptor, path);
  const bool same =
      again.descriptor >= 0 && again.device == decision.device && again.inode == decision.inode;
  CloseWritten(again.descriptor);
  return same;
}

// A file decided to be put back: opened for writing through no symbolic link, the same file,
// locked as a run locks it, still in the decided state under the lock; then written, cut,
// flushed, and found as in the backup.
void PutBackMember(const char* path, const Decision& decision) {
  BeneathFile live = OpenBeneath(restore.root.descriptor, path, BeneathAccess::kReadWrite);
  Decision now;
  if (RefusedOpen(live, now)) {
    OutputLine why;
    if (now.refusal == Refusal::kUnreadable) {
      Append(why, "cannot be opened for writing: ");
      AppendError(why, live.error, FailureCause::kAsNumbered);
    } else {
      Append(why, "changed since the restore looked at it (now ");
      AppendRefusal(why, now);
      Append(why, ")");
    }
    StopAt({why.text, why.length}, false);
  }
  const FileLock lock = LockToRewrite(live.descriptor);
  if (lock != FileLock::kTaken) {
    OutputLine why;
    Append(why, LockMeaning(lock));
    if (lock == FileLock::kHeld) Append(why, " (a run of tolvanex, or the BBS)");
    StopAt({why.text, why.length}, false);
  }
  // Under the lock, the file open and the file the name reaches are still the one decided:
  // one moved into the name's place since would be left as it is while the lines said it was
  // put back.
  if (live.device != decision.device || live.inode != decision.inode ||
      !NameStillReaches(path, decision)) {
    StopAt("another file than the one the restore looked at", false);
  }
  SavedCopy saved = SavedCopyOf(path, live.descriptor);
  // Its size once more, under the lock: a run may have ended between the open and the lock.
  std::int64_t size = 0;
  if (const SystemFailure failure = SizeOfWritten(live.descriptor, size);
      failure.error != kIoNone) {
    StopAtFor("cannot be looked at: ", failure.error, failure.cause, false);
  }
  if (!FindLiveState(path, live.descriptor, size, saved, nullptr, now)) {
    StopAtFor("cannot be read: ", now.error, now.cause, false);
  }
  if (!SameDecision(now, decision)) StopChanged(now);
  WriteSavedBytes(live.descriptor, saved);
  if (const SystemFailure failure = SizeOfWritten(live.descriptor, size);
      failure.error != kIoNone) {
    StopAtFor("cannot be looked at: ", failure.error, failure.cause, true);
  }
  if (!FindLiveState(path, live.descriptor, size, saved, nullptr, now)) {
    StopAtFor("cannot be read back: ", now.error, now.cause, true);
  }
  if (ActionFor(now, false) != Action::kLeave) {
    StopAt("not as in the backup when read back after it was written", true);
  }
  CloseSavedCopy(saved);
  CloseWritten(live.descriptor);
}

// The second pass: each member put back or left, in the backup's order, its line as it is done.
void Carry(void*, const char* path, std::int64_t) {
  NoteInHand(path);
  StopIfInterrupted();
  const Decision& decision = restore.decisions[restore.next++];
  if (decision.action == Action::kPutBack) {
    PutBackMember(path, decision);
    ++restore.put_back;
  } else {
    LeaveMember(path, decision);
    ++restore.left;
  }
  WriteMemberLine(path, decision, true);
}

void WriteDecidedLine(void*, const char* path, std::int64_t) {
  WriteMemberLine(path, restore.decisions[restore.next++], false);
}

}  // namespace

void RestoreBackup(const RestoreRequest& request) {
  restore.request = request;
  OpenBackup(request.backup);
  if (request.bbs_directory != nullptr) EnterBbsDirectory(request.bbs_directory);
  RefuseTheBbsDirectoryAsBackup();
  FindTheBbs(request.bbs_directory != nullptr, !request.dry_run);
  if (const IoError error = OpenRootDirectory(restore.root); error != kIoNone) {
    SetIoError(error);
    CheckIo();
  }

  ForEachBackupMember(CountMember, nullptr);
  restore.decisions = static_cast<Decision*>(
      std::calloc(static_cast<std::size_t>(restore.members) + 1, sizeof(Decision)));
  if (restore.decisions == nullptr) {
    SetIoError(kIoOutOfMemory);
    CheckIo();
  }
  for (std::int64_t i = 0; i < restore.members; ++i) restore.decisions[i] = Decision{};
  ForEachBackupMember(Decide, nullptr);

  if (request.dry_run || restore.refused != 0) {
    restore.next = 0;
    ForEachBackupMember(WriteDecidedLine, nullptr);
    WriteCounts(false);
    if (request.dry_run) {
      WriteLastLine("nothing was written: a dry run");
    } else {
      WriteLastLine(
          "nothing was written: a restore puts back every file or none (--force puts back "
          "files changed otherwise too)");
    }
    EndRun(restore.refused == 0 ? 0 : kRestoreRefused);
  }

  restore.next = 0;
  restore.put_back = 0;
  restore.left = 0;
  restore.writing = true;
  ForEachBackupMember(Carry, nullptr);
  WriteCounts(true);
  WriteLastLine("every file is as in the backup");
  EndRun(0);
}
