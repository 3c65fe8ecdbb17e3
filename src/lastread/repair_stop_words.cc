#include "lastread/repair_stop_words.h"

#include "lastread/repair_progress.h"
#include "platform/output_line.h"
#include "platform/posix_io.h"

namespace {

void StartLine(OutputLine& text) { Append(text, "tolvanex: "); }

void AppendFailure(OutputLine& text, IoError error, const CountedString& file,
                   const RepairProgress& progress) {
  StartLine(text);
  Append(text, "The run stopped ");
  if (progress.record > 0) {
    Append(text, "at base record ");
    AppendNumber(text, progress.record);
    Append(text, ", ");
  }
  Append(text, "on ");
  AppendVisible(text, file);
  Append(text, ": ");
  Append(text, IoErrorMeaning(error));
  Append(text, " (error ");
  AppendNumber(text, error);
  Append(text, ").\n");
}

void AppendFilesRepaired(OutputLine& text, std::int64_t files) {
  if (files == 0) {
    Append(text, "No last-read file was repaired before it.\n");
    return;
  }
  AppendNumber(text, files);
  Append(text, files == 1 ? " last-read file was" : " last-read files were");
  Append(text, " repaired before it.\n");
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

}  // namespace

void ExplainRepairStop(IoError error, const CountedString& file) {
  const RepairProgress& progress = ProgressOfRepair();
  const bool file_touched = progress.shifting && (progress.moved > 0 || progress.cut);
  OutputLine text;
  AppendFailure(text, error, file, progress);
  if (progress.files_repaired == 0 && !file_touched) {
    StartLine(text);
    Append(text, "Nothing was changed: every last-read file is as it was.\n");
    StartLine(text);
    Append(text, "Mend the cause and run tolvanex once more.\n");
  } else {
    StartLine(text);
    AppendFilesRepaired(text, progress.files_repaired);
    if (file_touched) {
      AppendFileInHand(text, file, progress);
      StartLine(text);
      Append(text, "The bases after it are untouched.\n");
    } else {
      StartLine(text);
      Append(text, "Base record ");
      AppendNumber(text, progress.record);
      Append(text, " and the bases after it are untouched.\n");
    }
    StartLine(text);
    Append(text,
           "To start again: restore the whole backup, mend the cause, and run tolvanex "
           "once more.\n");
    StartLine(text);
    Append(text, "Each file's state: tolvanex-list --check sql-backup.tar.gz\n");
  }
  WriteWhole(2, text.text, text.length);  // refused: dropped
}

void ExplainGuardStop(std::string_view what, std::string_view remedy, bool name_the_check) {
  const RepairProgress& progress = ProgressOfRepair();
  OutputLine text;
  StartLine(text);
  Append(text, "The run stopped at base record ");
  AppendNumber(text, progress.record);
  Append(text, what);
  Append(text, ".\n");
  StartLine(text);
  if (progress.files_repaired == 0) {
    Append(text, "Nothing was changed: every last-read file is as it was.\n");
  } else {
    AppendFilesRepaired(text, progress.files_repaired);
    StartLine(text);
    Append(text, "Base record ");
    AppendNumber(text, progress.record);
    Append(text, " and the bases after it are untouched.\n");
  }
  StartLine(text);
  Append(text, remedy);
  Append(text, "\n");
  if (progress.files_repaired != 0 || name_the_check) {
    StartLine(text);
    Append(text, "Each file's state: tolvanex-list --check sql-backup.tar.gz\n");
  }
  WriteWhole(2, text.text, text.length);  // refused: dropped
}
