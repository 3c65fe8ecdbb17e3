#include "list/list_check.h"

#include <string_view>

#include "list/check_backup.h"
#include "platform/io_error.h"
#include "platform/program_output.h"
#include "platform/read_only_file.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"

namespace {

std::int64_t Count(const CheckCounts& counts, CheckState state) {
  return counts.of[static_cast<int>(state)];
}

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
    case CheckState::kChangedOtherwise: Append(line, "changed otherwise"); break;
    case CheckState::kNotInBackup: Append(line, "not in the backup"); break;
  }
}

// Why a run would pass over a file it may not rewrite, in the preview's words; nullptr for a
// file that is not there or no file to shift at all, which holds nothing to check.
const char* NotOursReason(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNotOurs: return "not readable and writable by this user";
    case OpenRefusal::kAppendOnly: return "append-only";
    case OpenRefusal::kImmutable: return "immutable";
    case OpenRefusal::kNone:
    case OpenRefusal::kNotThere:
    case OpenRefusal::kNotRegular:
    case OpenRefusal::kNulInName: break;
  }
  return nullptr;
}

// A skipped file (`finding` nullptr) is named with its reason alone.
void WriteFileLine(std::int64_t record, std::string_view path, const CheckFinding* finding,
                   const char* reason) {
  OutputLine line;
  Append(line, "record ");
  AppendNumber(line, record);
  Append(line, ": ");
  AppendVisible(line, path);
  Append(line, ": ");
  if (finding != nullptr) AppendState(line, *finding);
  if (reason != nullptr) {
    Append(line, "skipped by a run: ");
    Append(line, reason);
  }
  Append(line, "\n");
  WriteToOutput(line);
}

}  // namespace

CheckFinding CompareWithSavedCopy(RecordFile& file, const char* resolved) {
  CheckFinding finding;
  SavedCopy saved = OpenSavedCopy(resolved, file.descriptor);
  if (saved.descriptor < 0) {
    finding.state = CheckState::kNotInBackup;
    return finding;
  }
  // The saved copy's name, as a failed read names it: its path inside the backup, told apart
  // from the live file's (cut to what a name holds).
  const char* member = resolved;
  while (*member == '/') ++member;
  const CountedString saved_name = CountedFromText(member);
  KeepAccessTime(file.descriptor);
  CheckedBytes now;
  now.descriptor = file.descriptor;
  now.size = ByteCount(file);
  now.name = &file.name;
  CheckIo();
  CheckedBytes copy;
  copy.descriptor = saved.descriptor;
  copy.size = saved.size;
  copy.name = &saved_name;
  finding = FindState(now, copy, EndIfInterrupted);
  if (const IoError error = TakeIoError(); error != kIoNone) {
    const std::string_view failed = TextOf(LastFailedFile());
    if (failed == TextOf(saved_name) && failed != TextOf(file.name)) {
      SavedCopyUnreadable(resolved, error);
    }
    SetIoErrorOn(error, LastFailedFile());
    CheckIo();
  }
  CloseSavedCopy(saved);
  return finding;
}

void CheckLastReadFile(void* context, const LastReadVisit& visit) {
  auto& counts = *static_cast<CheckCounts*>(context);
  static char resolved[kResolvedPathRoom];
  // A file the run may not rewrite stays as it is, unrepaired while the others are repaired.
  const char* reason = NotOursReason(visit.refusal);
  if (reason != nullptr) {
    EndIfInterrupted();
    ++counts.skipped;
    // Named as the run builds the name where this user cannot follow it to the file.
    if (ResolvePath(*visit.name, resolved)) {
      WriteFileLine(visit.record, resolved, nullptr, reason);
    } else {
      TakeIoError();
      WriteFileLine(visit.record, TextOf(*visit.name), nullptr, reason);
    }
    return;
  }
  // A run would not touch it, or could only read it (the list does not name it either).
  if (visit.file == nullptr || visit.file->read_only) return;
  EndIfInterrupted();
  if (!ResolvePath(*visit.name, resolved)) CheckIo();
  const CheckFinding finding = CompareWithSavedCopy(*visit.file, resolved);
  ++counts.of[static_cast<int>(finding.state)];
  WriteFileLine(visit.record, resolved, &finding, nullptr);
}

int CheckVerdict(const CheckCounts& counts) {
  OutputLine line;
  const struct {
    CheckState state;
    const char* words;
  } kCounted[] = {
      {CheckState::kAsInBackup, " as in the backup, "},
      {CheckState::kRepairedOnce, " repaired once, "},
      {CheckState::kShifted, " shifted more than once, "},
      {CheckState::kInterrupted, " interrupted, "},
      {CheckState::kSeveralRuns, " changed by several runs, "},
      {CheckState::kLeftAsItIs, " left as it is, "},
      {CheckState::kChangedOtherwise, " changed otherwise, "},
      {CheckState::kNotInBackup, " not in the backup, "},
  };
  for (const auto& counted : kCounted) {
    AppendNumber(line, Count(counts, counted.state));
    Append(line, counted.words);
  }
  AppendNumber(line, counts.skipped);
  Append(line, " skipped by a run\n");
  WriteToOutput(line);

  const std::int64_t unchanged = Count(counts, CheckState::kAsInBackup);
  const std::int64_t once = Count(counts, CheckState::kRepairedOnce);
  const std::int64_t shifted = Count(counts, CheckState::kShifted);
  const std::int64_t interrupted = Count(counts, CheckState::kInterrupted);
  const std::int64_t left = Count(counts, CheckState::kLeftAsItIs);
  const std::int64_t skipped = counts.skipped;
  std::int64_t files = skipped;
  for (const std::int64_t count : counts.of) files += count;
  // A file of two slots or more that no whole run reached, beside files that two runs or
  // more shifted: those runs stopped before it.
  const bool repeated_and_cut_short = Count(counts, CheckState::kSeveralRuns) != 0 ||
                                      (shifted != 0 && unchanged + interrupted != 0);
  const char* verdict = nullptr;
  int status = kCheckFailed;
  if (unchanged + left == files) {
    verdict = "the backup holds every file as it is now";
    status = 0;
  } else if (once + left == files) {
    verdict = "every file repaired exactly once";
    status = 0;
  } else if (Count(counts, CheckState::kNotInBackup) != 0) {
    verdict =
        "the backup lacks files a run would change: take a new backup and check it before "
        "any run; it cannot put those files back after one";
  } else if (Count(counts, CheckState::kChangedOtherwise) != 0) {
    verdict =
        "a file was changed by something other than a run, or the backup holds other bytes: "
        "find out what wrote it before you restore or run anything";
  } else if (skipped != 0 && unchanged + left + skipped == files) {
    verdict =
        "a run would skip files and leave them unrepaired: mend what each skipped file's line "
        "names, then take a new backup";
  } else if (skipped != 0) {
    verdict =
        "a run skipped files and left them unrepaired: restore the backup, mend what each "
        "skipped file's line names, take a new backup, run once";
  } else if (repeated_and_cut_short) {
    verdict = "runs were cut short and repeated: restore the backup, mend the cause, run once more";
  } else if (shifted != 0) {
    verdict = "a file was shifted more than once: restore the backup, then run once";
  } else {
    verdict = "a run was cut short: restore the backup, mend the cause, run once more";
  }
  line.length = 0;
  Append(line, verdict);
  Append(line, "\n");
  WriteToOutput(line);
  return status;
}

void AppendCheckState(OutputLine& line, const CheckFinding& finding) { AppendState(line, finding); }
