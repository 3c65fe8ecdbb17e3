#include "lastread/repair_stop_words.h"

#include <string_view>

#include "lastread/repair_progress.h"
#include "platform/case_variant.h"
#include "platform/output_line.h"
#include "platform/posix_io.h"
#include "platform/termination_signals.h"
#include "platform/working_directory.h"

namespace {

constexpr std::string_view kNothingChanged =
    "Nothing was changed: every last-read file is as it was.";
constexpr std::string_view kMendAndRun = "Mend the cause and run tolvanex once more.";
constexpr std::string_view kRestoreMendAndRun =
    "To start again: restore the whole backup, mend the cause, and run tolvanex once more.";
constexpr std::string_view kCheckEachFile =
    "Each file's state: tolvanex-list --check sql-backup.tar.gz";
constexpr std::string_view kHeldBy = " (another run of tolvanex or tolvanex-list, or the BBS)";

void StartLine(OutputLine& text) { Append(text, "tolvanex: "); }

void WholeLine(OutputLine& text, std::string_view words) {
  StartLine(text);
  Append(text, words);
  Append(text, "\n");
}

void Write(const OutputLine& text) { WriteWhole(2, text.text, text.length); }  // refused: dropped

// The name as the system takes it; a relative one is taken from the working directory, which
// follows it (".", that directory alone).
void AppendFileName(OutputLine& text, std::string_view name) {
  char directory[kResolvedPathRoom];
  if ((!name.empty() && name[0] == '/') || !CurrentDirectory(directory)) {
    AppendVisible(text, name);
    return;
  }
  if (name == ".") {
    AppendVisible(text, std::string_view(directory));
    return;
  }
  AppendVisible(text, name);
  Append(text, " in ");
  AppendVisible(text, std::string_view(directory));
}

void AppendFileName(OutputLine& text, const CountedString& name) {
  AppendFileName(text, TextOf(name));
}

// "1 record", "N records", and the same for files.
void AppendCount(OutputLine& text, std::int64_t count, std::string_view one,
                 std::string_view many) {
  AppendNumber(text, count);
  Append(text, " ");
  Append(text, count == 1 ? one : many);
}

// "The run stopped [at base record N, | at the end of the base list (N records), ]"
void AppendWhere(OutputLine& text, const RepairProgress& progress) {
  StartLine(text);
  Append(text, "The run stopped ");
  if (PastTheLastRecord(progress)) {
    Append(text, "at the end of the base list (");
    AppendCount(text, progress.records, "record", "records");
    Append(text, ")");
  } else if (progress.record > 0) {
    Append(text, "at base record ");
    AppendNumber(text, progress.record);
  }
}

// ", on FILE: " after the place, "on FILE: " without one.
void AppendOn(OutputLine& text, const RepairProgress& progress, const CountedString& file) {
  Append(text, PastTheLastRecord(progress) || progress.record > 0 ? ", on " : "on ");
  AppendFileName(text, file);
  Append(text, ": ");
}

// "WORDS (MEANING, error N)" where plain words say more than the number's meaning; else
// "MEANING (error N)".
void AppendCause(OutputLine& text, IoError error, const char* words) {
  if (words != nullptr) {
    Append(text, words);
    Append(text, " (");
    Append(text, IoErrorMeaning(error));
    Append(text, ", error ");
  } else {
    Append(text, IoErrorMeaning(error));
    Append(text, " (error ");
  }
  AppendNumber(text, error);
  Append(text, ")");
}

void AppendFilesRepairedBefore(OutputLine& text, std::int64_t files) {
  StartLine(text);
  if (files == 0) {
    Append(text, "No last-read file was repaired before it");
  } else {
    AppendCount(text, files, "last-read file was", "last-read files were");
    Append(text, " repaired before it");
  }
}

// "K of M entries moved, not cut", or all of them moved and the file cut.
void AppendFileInHand(OutputLine& text, const CountedString& file, const RepairProgress& progress) {
  StartLine(text);
  AppendVisible(text, file);
  Append(text, ": ");
  AppendNumber(text, progress.moved);
  Append(text, " of ");
  AppendNumber(text, progress.entries);
  Append(text, progress.cut ? " entries moved and cut.\n" : " entries moved, not cut.\n");
}

void AppendUntouchedFromHere(OutputLine& text, const RepairProgress& progress) {
  StartLine(text);
  Append(text, "Base record ");
  AppendNumber(text, progress.record);
  Append(text, " and the bases after it are untouched.\n");
}

// Past the list's last record every base was dealt with: the files are as a whole run leaves
// them, and a second run would shift them all again.
void AppendEveryBaseDealtWith(OutputLine& text, const RepairProgress& progress) {
  StartLine(text);
  Append(text, "Every base was dealt with: ");
  AppendCount(text, progress.files_repaired, "last-read file was", "last-read files were");
  Append(text, " repaired.\n");
  WholeLine(text, "Do not run tolvanex again: a second run would shift every file once more.");
  WholeLine(text, kCheckEachFile);
}

// The file in hand has an entry in a new slot, or is cut.
bool FileInHandTouched(const RepairProgress& progress) {
  return progress.shifting && (progress.moved > 0 || progress.cut);
}

bool NothingChanged(const RepairProgress& progress) {
  return progress.files_repaired == 0 && !FileInHandTouched(progress);
}

// What the run changed before a stop at a base record (or before the first), and what to do:
// `remedy` when nothing was changed, else the restore of the whole backup and the check. A stop
// that asks to let another process end first (`name_the_check`) gives `remedy` either way, and
// the check.
void AppendChangesAndRemedy(OutputLine& text, const CountedString& file, std::string_view remedy,
                            bool name_the_check) {
  const RepairProgress& progress = ProgressOfRepair();
  if (NothingChanged(progress)) {
    WholeLine(text, kNothingChanged);
    WholeLine(text, remedy);
    if (name_the_check) WholeLine(text, kCheckEachFile);
    return;
  }
  if (PastTheLastRecord(progress)) {
    AppendEveryBaseDealtWith(text, progress);
    return;
  }
  AppendFilesRepairedBefore(text, progress.files_repaired);
  Append(text, ".\n");
  if (FileInHandTouched(progress)) {
    AppendFileInHand(text, file, progress);
    WholeLine(text, "The bases after it are untouched.");
  } else {
    AppendUntouchedFromHere(text, progress);
  }
  WholeLine(text, name_the_check ? remedy : kRestoreMendAndRun);
  WholeLine(text, kCheckEachFile);
}

// A stop before any base record: nothing can have changed.
void ExplainStopBeforeTheWalk(const CountedString& file, std::string_view cause,
                              std::string_view remedy, bool name_the_check) {
  OutputLine text;
  StartLine(text);
  Append(text, "The run stopped on ");
  AppendFileName(text, file);
  Append(text, ": ");
  Append(text, cause);
  Append(text, ".\n");
  WholeLine(text, kNothingChanged);
  WholeLine(text, remedy);
  if (name_the_check) WholeLine(text, kCheckEachFile);
  Write(text);
}

// Why an open of a BBS file failed.
void AppendOpenCause(OutputLine& text, IoError error, OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNotRegular:
      // Refused before any open, whatever number the refusal was given.
      Append(text,
             "not a regular file (a directory, device, pipe or socket), which is never opened");
      return;
    case OpenRefusal::kNulInName:
      Append(text, "its name holds a NUL byte, which no file name can hold");
      return;
    default: break;
  }
  const FailureCause cause = LastFailureCause();
  AppendCause(text, error,
              cause == FailureCause::kNoPermission ? "not readable and writable by this user"
                                                   : FailureCauseWords(cause));
}

// The remedy for a BBS file that may not be opened for reading and writing; empty for another
// failure.
std::string_view RemedyOfRights(OpenRefusal refusal) {
  const FailureCause cause = LastFailureCause();
  if (refusal != OpenRefusal::kNotOurs ||
      (cause != FailureCause::kNoPermission && cause != FailureCause::kNotPermitted)) {
    return {};
  }
  return "The BBS files are opened for reading and writing, as the BBS opens them: run tolvanex "
         "as the user that owns them, or let this user read and write this one, and run tolvanex "
         "once more.";
}

// "There is NAME, ..." when a file whose name differs only in case stands where `name` is
// missing, as files copied over from a DOS system are named.
bool AppendCaseVariant(OutputLine& remedy, const CountedString& name) {
  CountedString variant;
  if (!FindCaseVariant(name, variant)) return false;
  Append(remedy, "There is ");
  AppendVisible(remedy, variant);
  Append(remedy, ", whose name differs only in case, which the system tells apart: rename it ");
  AppendVisible(remedy, name);
  Append(remedy, ", and run tolvanex once more.");
  return true;
}

void ExplainUnopenable(const CountedString& name, IoError error, OpenRefusal refusal,
                       const OutputLine& remedy) {
  OutputLine cause;
  AppendOpenCause(cause, error, refusal);
  ExplainStopBeforeTheWalk(
      name, {cause.text, cause.length},
      remedy.length != 0 ? std::string_view{remedy.text, remedy.length} : kMendAndRun, false);
}

}  // namespace

void ExplainRepairStop(IoError error, const CountedString& file) {
  const RepairProgress& progress = ProgressOfRepair();
  OutputLine text;
  AppendWhere(text, progress);
  AppendOn(text, progress, file);
  AppendCause(text, error, FailureCauseWords(LastFailureCause()));
  Append(text, ".\n");
  AppendChangesAndRemedy(text, file, kMendAndRun, false);
  Write(text);
}

void ExplainUnopenableConfiguration(const CountedString& name, IoError error, OpenRefusal refusal) {
  OutputLine remedy;
  Append(remedy, RemedyOfRights(refusal));
  if (remedy.length == 0 && refusal == OpenRefusal::kNotThere && error == 2 &&
      !AppendCaseVariant(remedy, name)) {
    Append(remedy,
           "Run tolvanex in the directory that holds tarvix.dat, or name that directory: "
           "tolvanex BBS-DIR.");
  }
  ExplainUnopenable(name, error, refusal, remedy);
}

void ExplainUnopenableBaseList(const CountedString& name, const CountedString& data_path,
                               IoError error, OpenRefusal refusal) {
  OutputLine remedy;
  Append(remedy, RemedyOfRights(refusal));
  const bool misnamed = refusal == OpenRefusal::kNotThere || refusal == OpenRefusal::kNulInName;
  if (remedy.length == 0 && misnamed && !(error == 2 && AppendCaseVariant(remedy, name))) {
    Append(remedy, "The base list's name is the DataPath of tarvix.dat, \"");
    AppendVisible(remedy, data_path);
    Append(remedy,
           "\", followed by mbases.dat: mend that DataPath (it ends with its own /) or put the "
           "base list there, and run tolvanex once more.");
  }
  ExplainUnopenable(name, error, refusal, remedy);
}

void ExplainBaseListLockStop(const CountedString& name, FileLock lock) {
  const bool held = lock == FileLock::kHeld;
  OutputLine cause;
  Append(cause, LockMeaning(lock));
  if (held) Append(cause, kHeldBy);
  ExplainStopBeforeTheWalk(name, {cause.text, cause.length},
                           held ? "Another run may be repairing this BBS, or tolvanex-list or the "
                                  "BBS reads its base list: let it end, and check each file "
                                  "before any other run."
                                : kMendAndRun,
                           held);
}

void ExplainLastReadLockStop(const CountedString& name, FileLock lock) {
  const RepairProgress& progress = ProgressOfRepair();
  OutputLine text;
  AppendWhere(text, progress);
  AppendOn(text, progress, name);
  Append(text, LockMeaning(lock));
  if (lock == FileLock::kHeld) Append(text, kHeldBy);
  Append(text, ".\n");
  if (lock == FileLock::kHeld) {
    AppendChangesAndRemedy(text, name,
                           "Another run may be repairing this file (of a BBS directory whose base "
                           "list names it too), or another process uses it: let it end, and check "
                           "each file before any other run.",
                           true);
  } else {
    AppendChangesAndRemedy(text, name, kMendAndRun, false);
  }
  Write(text);
}

void ExplainBbsFileReached(const CountedString& name, const char* which,
                           const CountedString& bbs_file) {
  const RepairProgress& progress = ProgressOfRepair();
  OutputLine text;
  AppendWhere(text, progress);
  Append(text, ": ");
  AppendVisible(text, name);
  Append(text, " reaches ");
  Append(text, which);
  Append(text, " ");
  AppendVisible(text, bbs_file);
  Append(text, ", which a run never writes.\n");
  OutputLine remedy;
  Append(remedy, progress.files_repaired != 0 ? "Restore the whole backup, then m" : "M");
  Append(remedy, "end base record ");
  AppendNumber(remedy, progress.record);
  Append(remedy,
         " (its BasePath and BaseFileName, or the link its name goes through) so that it names "
         "the base's own last-read file, and run tolvanex once more.");
  if (NothingChanged(progress)) {
    WholeLine(text, kNothingChanged);
  } else {
    AppendFilesRepairedBefore(text, progress.files_repaired);
    Append(text, ".\n");
    AppendUntouchedFromHere(text, progress);
  }
  WholeLine(text, {remedy.text, remedy.length});
  if (progress.files_repaired != 0) WholeLine(text, kCheckEachFile);
  Write(text);
}

void ExplainUnenterableBbsDirectory(const char* directory, IoError error, FailureCause cause) {
  OutputLine text;
  StartLine(text);
  Append(text, "The run stopped on BBS-DIR ");
  AppendFileName(text, std::string_view(directory));
  Append(text, ": ");
  const char* words = FailureCauseWords(cause);
  if (cause == FailureCause::kNotADirectory) {
    words = "not a directory: give the directory that holds tarvix.dat";
  } else if (cause == FailureCause::kNoPermission) {
    words = "this user may not enter it";
  } else if (error == 2) {
    words = "no such directory";
  }
  AppendCause(text, error, words);
  Append(text, ".\n");
  WholeLine(text, kNothingChanged);
  WholeLine(text, cause == FailureCause::kNoPermission
                      ? "Run tolvanex as the user that owns the BBS files, or let this user "
                        "enter the directory."
                      : "Name the directory that holds tarvix.dat: tolvanex BBS-DIR, or run "
                        "tolvanex in it.");
  Write(text);
}

void ExplainSignalStop(int signal_number) {
  const RepairProgress& progress = ProgressOfRepair();
  OutputLine text;
  AppendWhere(text, progress);
  Append(text, ": ");
  Append(text, TerminatingSignalName(signal_number));
  Append(text, " (signal ");
  AppendNumber(text, signal_number);
  Append(text, ") ended it.\n");
  if (NothingChanged(progress)) {
    WholeLine(text, kNothingChanged);
    WholeLine(text, "Nothing to restore: run tolvanex once more.");
  } else if (PastTheLastRecord(progress)) {
    AppendEveryBaseDealtWith(text, progress);
  } else {
    AppendFilesRepairedBefore(text, progress.files_repaired);
    Append(text, ", the last of them ");
    AppendVisible(text, progress.last_repaired);
    Append(text, ".\n");
    WholeLine(text,
              "No file is left part-way: one in hand when the signal came was finished first.");
    AppendUntouchedFromHere(text, progress);
    WholeLine(text, "To start again: restore the whole backup, and run tolvanex once more.");
    WholeLine(text, kCheckEachFile);
  }
  Write(text);
}
