#include "list/check_verdict.h"

#include <string_view>

#include "platform/output_line.h"
#include "platform/program_output.h"

namespace {

// Nothing run yet.
constexpr const char* kAsItIsNow = "the backup holds every file as it is now";
constexpr const char* kStopsARun =
    "a run would stop: mend what the stop's line names, then check again";
constexpr const char* kWouldSkip =
    "a run would skip files and leave them unrepaired: mend what each skipped file's line "
    "names, then take a new backup";
constexpr const char* kLacksBeforeARun =
    "the backup lacks files a run would change: take a new backup and check it before any "
    "run; it cannot put those files back after one";
constexpr const char* kUnlistedBeforeARun =
    "the backup holds files the base list no longer names: take a new backup and check it "
    "before any run";
// Whatever ran. A member that cannot be read may hide a run's work: a backup taken without it
// could not put it back.
constexpr const char* kGone =
    "files the backup holds are gone or cannot be read: bring back what held them, then check "
    "again";
constexpr const char* kChangedOtherwise =
    "a file was changed by something other than a run, or the backup holds other bytes: find "
    "out what wrote it before you restore or run anything";

// A run's work shows.
constexpr const char* kRepairedOnce = "every file repaired exactly once";
constexpr const char* kOnceButAStop =
    "every file compared is repaired exactly once, but the walk meets a stop: mend what its "
    "line names, then check again";
constexpr const char* kOnceButUnlisted =
    "every file repaired exactly once, though the base list no longer names some of them: "
    "run nothing more";
constexpr const char* kLacksBesideAWholeRun =
    "the files the backup holds are repaired exactly once, but it lacks others, which a run "
    "may have repaired too: run nothing, and keep this backup";
constexpr const char* kLacksBesideARun =
    "the backup lacks files beside a run's work: restore what it holds with tolvanex-list "
    "--restore BACKUP, and run nothing while the files it lacks are listed: a run may have "
    "repaired them already";
constexpr const char* kLacksBesideARunAndAStop =
    "the backup lacks files beside a run's work: mend what the stop's line names, restore what "
    "it holds with tolvanex-list --restore BACKUP, and run nothing while the files it lacks are "
    "listed: a run may have repaired them already";
// Every file in a state the guarded run goes on from: the same command repairs what is left.
constexpr const char* kSkippedAndLeft =
    "a run skipped files and left them unrepaired: mend what each skipped file's line names, "
    "then run tolvanex --backup BACKUP once more: it goes on from each file's state and "
    "repairs every file exactly once";
constexpr const char* kSkippedShowARun =
    "skipped files show a run's work: mend what each skipped file's line names, then run "
    "tolvanex --backup BACKUP once more: it goes on from each file's state and repairs every "
    "file exactly once";
// Beside a file shifted more than once, or changed by several runs, which the guarded run
// refuses.
constexpr const char* kSkippedAndLeftBesideRepeats =
    "a run skipped files and left them unrepaired: mend what each skipped file's line names, "
    "restore the backup with tolvanex-list --restore BACKUP, then run once with tolvanex "
    "--backup BACKUP";
constexpr const char* kSkippedShowARunBesideRepeats =
    "skipped files show a run's work: mend what each skipped file's line names, restore the "
    "backup with tolvanex-list --restore BACKUP, then run once with tolvanex --backup BACKUP";
constexpr const char* kCutShortAndRepeated =
    "runs were cut short and repeated: mend the cause, restore the backup with tolvanex-list "
    "--restore BACKUP, then run once with tolvanex --backup BACKUP";
constexpr const char* kShiftedMoreThanOnce =
    "a file was shifted more than once: restore the backup with tolvanex-list --restore "
    "BACKUP, then run once with tolvanex --backup BACKUP";
constexpr const char* kShiftedMoreThanOnceAndAStop =
    "a file was shifted more than once: mend what the stop's line names, restore the backup "
    "with tolvanex-list --restore BACKUP, then run once with tolvanex --backup BACKUP";
// Files as in the backup or interrupted beside repaired ones: the guarded run finishes them.
constexpr const char* kCutShort =
    "a run was cut short: mend the cause, then run tolvanex --backup BACKUP once more: it goes "
    "on from each file's state and repairs every file exactly once";

// A restore was cut short: the same restore finishes it, and puts back the run's work beside
// it too. Not a run: the check after the restore says when one may go.
constexpr const char* kPartlyPutBack =
    "a restore was cut short: finish it with tolvanex-list --restore BACKUP, then check again";
constexpr const char* kPartlyPutBackAndAStop =
    "a restore was cut short: mend what the stop's line names, finish the restore with "
    "tolvanex-list --restore BACKUP, then check again";
constexpr const char* kPartlyPutBackAndSkipped =
    "a restore was cut short: mend what each skipped file's line names, finish the restore "
    "with tolvanex-list --restore BACKUP, then check again";

constexpr std::string_view kBackupWord = "BACKUP";

std::int64_t Count(const CheckPicture& picture, CheckState state) {
  return picture.of[static_cast<int>(state)];
}

// Bytes a shell takes as they are in a word.
bool PlainInAWord(char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
      (byte >= '0' && byte <= '9')) {
    return true;
  }
  return std::string_view("%+,-./:=@_").find(byte) != std::string_view::npos;
}

// The backup's name as one shell word: as it is where every byte is plain, else in single
// quotes (a quote as '\''). Bytes a person cannot read are made visible all the same, so that
// a name cannot move the cursor or fake a line.
void AppendShellWord(OutputLine& line, std::string_view name) {
  bool plain = !name.empty();
  for (const char byte : name) plain = plain && PlainInAWord(byte);
  if (plain) {
    Append(line, name);
    return;
  }
  Append(line, "'");
  for (const char byte : name) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\'') {
      Append(line, "'\\''");
    } else if (code < 0x20 || code > 0x7e) {
      AppendVisible(line, std::string_view(&byte, 1));
    } else {
      Append(line, std::string_view(&byte, 1));
    }
  }
  Append(line, "'");
}

void AppendCount(OutputLine& line, std::int64_t count, std::string_view words) {
  AppendNumber(line, count);
  Append(line, words);
}

}  // namespace

VerdictWords DecideVerdict(const CheckPicture& picture) {
  const std::int64_t unchanged = Count(picture, CheckState::kAsInBackup);
  const std::int64_t once = Count(picture, CheckState::kRepairedOnce);
  const std::int64_t shifted = Count(picture, CheckState::kShifted);
  const std::int64_t interrupted = Count(picture, CheckState::kInterrupted);
  const std::int64_t several = Count(picture, CheckState::kSeveralRuns);
  const std::int64_t left = Count(picture, CheckState::kLeftAsItIs);
  const std::int64_t partly = Count(picture, CheckState::kPartlyPutBack);
  const std::int64_t otherwise = Count(picture, CheckState::kChangedOtherwise);
  const std::int64_t lacking = Count(picture, CheckState::kNotInBackup);
  std::int64_t files = 0;
  for (const std::int64_t count : picture.of) files += count;

  // A file partly put back was in a run's state before the restore began on it.
  const bool worked = once + shifted + interrupted + several + partly != 0;
  // Every compared file repaired by one whole run, or one a run leaves as it is.
  const bool whole_run = once != 0 && once + left == files;
  const bool stopped = picture.run_would_stop;

  if (!worked && otherwise + lacking == 0 &&
      picture.skipped + picture.unlisted + picture.gone == 0 && !stopped) {
    return {kAsItIsNow, 0};
  }
  if (whole_run && picture.gone + picture.unlisted == 0 && !stopped) return {kRepairedOnce, 0};
  // Restoring over a file that something else wrote, or running over it, loses that writing.
  if (otherwise != 0) return {kChangedOtherwise, kCheckFailed};
  // What a member's file holds is not known: nothing can be said of it until it is back.
  if (picture.gone != 0) return {kGone, kCheckFailed};
  if (!worked) {
    // A new backup now saves the very bytes the first one holds.
    if (stopped) return {kStopsARun, kCheckFailed};
    if (picture.skipped != 0) return {kWouldSkip, kCheckFailed};
    if (lacking != 0) return {kLacksBeforeARun, kCheckFailed};
    return {kUnlistedBeforeARun, kCheckFailed};
  }
  // A run's work shows: a new backup would hold repaired files, and the run it clears would
  // shift them again. A file not in the backup may have been repaired by it, or come after it.
  if (lacking != 0) {
    if (once + left + lacking == files) return {kLacksBesideAWholeRun, kCheckFailed};
    return {stopped ? kLacksBesideARunAndAStop : kLacksBesideARun, kCheckFailed};
  }
  if (whole_run) return {stopped ? kOnceButAStop : kOnceButUnlisted, kCheckFailed};
  // What stops a run, or keeps this user from rewriting a file, stops the restore too.
  if (partly != 0) {
    if (stopped) return {kPartlyPutBackAndAStop, kCheckFailed};
    return {picture.skipped != 0 ? kPartlyPutBackAndSkipped : kPartlyPutBack, kCheckFailed};
  }
  // A skipped file as in the backup may be one a run left unrepaired; where none is, the
  // skipped files were repaired by a run of someone who could write them.
  // The guarded run goes on from every state left here but these two, which it refuses.
  const bool repeated = shifted + several != 0;
  if (picture.skipped != 0) {
    if (repeated) {
      return {unchanged != 0 ? kSkippedAndLeftBesideRepeats : kSkippedShowARunBesideRepeats,
              kCheckFailed};
    }
    return {unchanged != 0 ? kSkippedAndLeft : kSkippedShowARun, kCheckFailed};
  }
  // A file of two slots or more that no whole run reached, beside files that two runs or
  // more shifted: those runs stopped before it.
  if (several != 0 || (shifted != 0 && unchanged + interrupted != 0)) {
    return {kCutShortAndRepeated, kCheckFailed};
  }
  // What stops a run would stop the restore too (a read-only volume, a held lock).
  if (shifted != 0) {
    return {stopped ? kShiftedMoreThanOnceAndAStop : kShiftedMoreThanOnce, kCheckFailed};
  }
  return {kCutShort, kCheckFailed};
}

int WriteVerdict(const CheckPicture& picture, const char* backup_name, const char* bbs_directory) {
  OutputLine line;
  AppendCount(line, Count(picture, CheckState::kAsInBackup), " as in the backup, ");
  AppendCount(line, Count(picture, CheckState::kRepairedOnce), " repaired once, ");
  AppendCount(line, Count(picture, CheckState::kShifted), " shifted more than once, ");
  AppendCount(line, Count(picture, CheckState::kInterrupted), " interrupted, ");
  AppendCount(line, Count(picture, CheckState::kSeveralRuns), " changed by several runs, ");
  AppendCount(line, Count(picture, CheckState::kLeftAsItIs), " left as it is, ");
  AppendCount(line, Count(picture, CheckState::kPartlyPutBack), " partly put back, ");
  AppendCount(line, Count(picture, CheckState::kChangedOtherwise), " changed otherwise, ");
  AppendCount(line, Count(picture, CheckState::kNotInBackup), " not in the backup; ");
  AppendCount(line, picture.skipped, " skipped by a run, ");
  AppendCount(line, picture.unlisted, " not in the base list; ");
  AppendCount(line, picture.gone, " gone or unreadable\n");
  WriteToOutput(line);

  const VerdictWords verdict = DecideVerdict(picture);
  line.length = 0;
  std::string_view words = verdict.words;
  for (std::size_t at = words.find(kBackupWord); at != std::string_view::npos;
       at = words.find(kBackupWord)) {
    Append(line, words.substr(0, at));
    AppendShellWord(line, backup_name);
    if (bbs_directory != nullptr) {
      Append(line, " ");
      AppendShellWord(line, bbs_directory);
    }
    words.remove_prefix(at + kBackupWord.size());
  }
  Append(line, words);
  Append(line, "\n");
  WriteToOutput(line);
  return verdict.status;
}
