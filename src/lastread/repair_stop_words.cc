/*
 * Tells what a stop during the walk left behind, by reading the RepairProgress kept while files
 * are shifted. Each Explain function gathers the place, the cause, the changes and the remedy in
 * one OutputLine and writes it at its end. Which remedy is given turns on whether anything was
 * changed, whether the walk is past the last record, and whether the file in hand has been
 * touched, tested in that order where all three matter.
 */
#include "lastread/repair_stop_words.h"

#include <string_view>

#include "lastread/repair_progress.h"
#include "lastread/stop_words_shape.h"
#include "platform/termination_signals.h"

namespace {

constexpr std::string_view kRestoreMendAndRun =
    "To start again: restore the whole backup, mend the cause, and run tolvanex once more.";

// "The run stopped[ at base record N| at the end of the base list (N records)]"
void AppendWhere(OutputLine& text, const RepairProgress& progress) {
  StartLine(text);
  Append(text, "The run stopped");
  // Tested first, because a record past the end is above 0 too: with 12 records and the walk at
  // 13, the words are "at the end of the base list (12 records)", not "at base record 13".
  if (PastTheLastRecord(progress)) {
    Append(text, " at the end of the base list (");
    AppendCount(text, progress.records, "record", "records");
    Append(text, ")");
  } else if (progress.record > 0) {
    Append(text, " at base record ");
    AppendNumber(text, progress.record);
  }
}

// ", on FILE: " after the place, " on FILE: " without one.
void AppendOn(OutputLine& text, const RepairProgress& progress, const CountedString& file) {
  // The same two tests as in AppendWhere, so the comma comes exactly when a place was written
  // before it. A change to one must be made in the other.
  Append(text, PastTheLastRecord(progress) || progress.record > 0 ? ", on " : " on ");
  AppendFileName(text, file);
  Append(text, ": ");
}

// Leaves the sentence open, without full stop or newline: the callers end it, and the signal stop
// first adds the name of the last file.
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
  // The total counts moves, not the file's entries: a file of 10 entries has 9 to move, so a stop
  // after the fourth reads "4 of 9 entries moved, not cut." The name comes from the caller, since
  // the progress record holds none for the file in hand.
  StartLine(text);
  AppendVisible(text, file);
  Append(text, ": ");
  AppendNumber(text, progress.moved);
  Append(text, " of ");
  AppendNumber(text, progress.entries);
  Append(text, progress.cut ? " entries moved and cut.\n" : " entries moved, not cut.\n");
}

// Counts the current base among the untouched ones, so it holds only while no entry of that base's
// file has moved.
void AppendUntouchedFromHere(OutputLine& text, const RepairProgress& progress) {
  StartLine(text);
  Append(text, "Base record ");
  AppendNumber(text, progress.record);
  Append(text, " and the bases after it are untouched.\n");
}

// Past the list's last record every base was dealt with: the files are as a whole run leaves
// them, and a second run would shift them all again.
void AppendEveryBaseDealtWith(OutputLine& text, const RepairProgress& progress) {
  // Both callers rule out NothingChanged first, so a run that reached the end without repairing a
  // file is told that nothing changed, not this.
  StartLine(text);
  Append(text, "Every base was dealt with: ");
  AppendCount(text, progress.files_repaired, "last-read file was", "last-read files were");
  Append(text, " repaired.\n");
  RemedyLine(text, "Do not run tolvanex again: a second run would shift every file once more.",
             "Nothing is left to do. Should you run",
             "it finds every file repaired and changes none.");
  CheckLine(text);
}

// The file in hand has an entry in a new slot, or is cut.
bool FileInHandTouched(const RepairProgress& progress) {
  // Being taken in hand is not enough: a shift with no move made is still untouched. A resumed
  // shift starts with the moves of the earlier run in `moved`, so those count at once. After
  // NoteFileRepaired the file counts through files_repaired instead.
  return progress.shifting && (progress.moved > 0 || progress.cut);
}

bool NothingChanged(const RepairProgress& progress) {
  return progress.files_repaired == 0 && !FileInHandTouched(progress);
}

// What the run changed before a stop at a base record (or before the first), and what to do:
// `remedy` when nothing was changed, else the restore of the whole backup and the check. A stop
// that asks to let another process end first (`name_the_check`) gives LetItEndLines either way,
// `remedy` saying who may hold the lock.
void AppendChangesAndRemedy(OutputLine& text, const CountedString& file, std::string_view remedy,
                            bool name_the_check) {
  const RepairProgress& progress = ProgressOfRepair();
  if (NothingChanged(progress)) {
    WholeLine(text, kNothingChanged);
    if (name_the_check) {
      LetItEndLines(text, remedy);
    } else {
      RemedyLine(text, remedy);
    }
    return;
  }
  // Past the end neither `remedy` nor `name_the_check` is used, as no base is left to go on with.
  if (PastTheLastRecord(progress)) {
    AppendEveryBaseDealtWith(text, progress);
    return;
  }
  AppendFilesRepairedBefore(text, progress.files_repaired);
  Append(text, ".\n");
  // Decides on which side of the line the current base falls. Stopped at record 5 with its file
  // part-way, only the bases after it are called untouched; stopped there before the first move,
  // record 5 is named as untouched too.
  if (FileInHandTouched(progress)) {
    AppendFileInHand(text, file, progress);
    WholeLine(text, "The bases after it are untouched.");
  } else {
    AppendUntouchedFromHere(text, progress);
  }
  if (name_the_check) {
    LetItEndLines(text, remedy);
  } else {
    RemedyLine(text, kRestoreMendAndRun);
    CheckLine(text);
  }
}

}  // namespace

// `file` must be the file in hand if there is one, because its name is printed beside the counts
// of moved entries. The cause is the one LastFailureCause() holds at this call.
void ExplainRepairStop(IoError error, const CountedString& file) {
  const RepairProgress& progress = ProgressOfRepair();
  OutputLine text;
  AppendWhere(text, progress);
  AppendOn(text, progress, file);
  AppendCause(text, error, FailureCauseWords(LastFailureCause()));
  Append(text, ".\n");
  AppendChangesAndRemedy(text, file, kMendAndRun, false);
  WriteStopWords(text);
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
    // For a held lock this text names the possible holder and goes to LetItEndLines; any other
    // lock result is answered like a failed read or write.
    AppendChangesAndRemedy(text, name,
                           "Another run may be repairing this file (of a BBS directory whose base "
                           "list names it too), or another process uses it",
                           true);
  } else {
    AppendChangesAndRemedy(text, name, kMendAndRun, false);
  }
  WriteStopWords(text);
}

// Expects no file in hand: the words below speak of whole files repaired and of this base as
// untouched, and have no line for a file left part-way.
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
  // The word is split so that both openings share the rest: "Mend base record 7" when no file was
  // repaired, "Restore the whole backup, then mend base record 7" otherwise.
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
  if (BackupNamedInStops() != nullptr) {
    OutputLine before;
    // Stops at "then run" because the sentence is carried on by RemedyLine; no restore is asked
    // for in this wording, as the run can go on from where it stopped.
    Append(before, "Mend base record ");
    AppendNumber(before, progress.record);
    Append(before, " (its BasePath and BaseFileName, or the link its name goes through), then run");
    RemedyLine(text, {remedy.text, remedy.length}, {before.text, before.length},
               "it goes on from where this run stopped.");
  } else {
    WholeLine(text, {remedy.text, remedy.length});
  }
  if (progress.files_repaired != 0) CheckLine(text);
  WriteStopWords(text);
}

// To be called once the file in hand is finished, as the words below promise that none is left
// part-way.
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
    RemedyLine(text, "Nothing to restore: run tolvanex once more.", "Nothing to restore: run",
               "it makes or reads that backup first.");
  } else if (PastTheLastRecord(progress)) {
    AppendEveryBaseDealtWith(text, progress);
  } else {
    AppendFilesRepairedBefore(text, progress.files_repaired);
    // With no file in hand, getting past the NothingChanged test means at least one file was
    // repaired, so last_repaired holds a name here.
    Append(text, ", the last of them ");
    AppendVisible(text, progress.last_repaired);
    Append(text, ".\n");
    WholeLine(text,
              "No file is left part-way: one in hand when the signal came was finished first.");
    AppendUntouchedFromHere(text, progress);
    RemedyLine(text, "To start again: restore the whole backup, and run tolvanex once more.",
               "To go on: run", "it repairs the files left, and no file twice.");
    CheckLine(text);
  }
  WriteStopWords(text);
}
