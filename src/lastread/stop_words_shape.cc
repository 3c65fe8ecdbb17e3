/*
 * Builds the text of a stop message piece by piece in an OutputLine the caller owns, and writes it
 * to standard error at the end. The pieces that say what to do or what to check branch on one
 * shared pointer, the backup's name, so NameBackupInStops has to run before any stop whose words
 * should carry that name. ExplainStopBeforeTheWalk puts the pieces together into a complete
 * message: the cause, that nothing changed, then the remedy.
 */
#include "lastread/stop_words_shape.h"

#include "platform/posix_io.h"
#include "platform/working_directory.h"

namespace {
// Null for a run without a backup. Only the pointer is kept, so the string it points to must stay
// alive and unchanged for as long as a stop may be written.
const char* named_backup = nullptr;
}  // namespace

void NameBackupInStops(const char* file) { named_backup = file; }

const char* BackupNamedInStops() { return named_backup; }

void CheckLine(OutputLine& text) {
  if (named_backup == nullptr) {
    WholeLine(text, kCheckEachFile);
    return;
  }
  StartLine(text);
  Append(text, "Each file's state: tolvanex-list --check ");
  AppendVisible(text, std::string_view(named_backup));
  Append(text, "\n");
}

void AppendRunCommand(OutputLine& text) {
  Append(text, "tolvanex");
  if (named_backup == nullptr) return;
  Append(text, " --backup ");
  AppendVisible(text, std::string_view(named_backup));
}

void LetItEndLines(OutputLine& text, std::string_view situation) {
  StartLine(text);
  Append(text, situation);
  if (named_backup == nullptr) {
    Append(text, ": let it end, and check each file before any other run.\n");
  } else {
    Append(text, ": let it end, then run ");
    AppendRunCommand(text);
    Append(text, " once more: it finds what any other run did against that backup.\n");
  }
  CheckLine(text);
}

// With a backup named, `remedy` is not used at all. The guarded pieces are passed without spaces
// at their inner edges, since the literals around them supply those.
void RemedyLine(OutputLine& text, std::string_view remedy, std::string_view guarded_before,
                std::string_view guarded_after) {
  if (named_backup == nullptr) {
    WholeLine(text, remedy);
    return;
  }
  StartLine(text);
  Append(text, guarded_before);
  Append(text, " tolvanex --backup ");
  AppendVisible(text, std::string_view(named_backup));
  Append(text, " once more: ");
  Append(text, guarded_after);
  Append(text, "\n");
}

void StartLine(OutputLine& text) { Append(text, "tolvanex: "); }

void WholeLine(OutputLine& text, std::string_view words) {
  StartLine(text);
  Append(text, words);
  Append(text, "\n");
}

void WriteStopWords(const OutputLine& text) {
  WriteWhole(2, text.text, text.length);  // refused: dropped
}

void AppendFileName(OutputLine& text, std::string_view name) {
  char directory[kResolvedPathRoom];
  // The name stands alone when it is absolute, and also when the working directory cannot be had:
  // a stop is still worded then. The test for empty keeps name[0] from being read where there is
  // no character.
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

void AppendCount(OutputLine& text, std::int64_t count, std::string_view one,
                 std::string_view many) {
  AppendNumber(text, count);
  Append(text, " ");
  // Zero takes the plural, as in "0 files".
  Append(text, count == 1 ? one : many);
}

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

// `cause` comes without its full stop, which is added here.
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
  if (name_the_check) {
    // Another process holds a lock: what it does, a run against the backup then sees.
    LetItEndLines(text, remedy);
  } else if (remedy == kMendAndRun) {
    // The stock remedy is recognised by its text and turned into the backup's own command where
    // one is named. Any other remedy is printed as given, so it must already hold the right
    // command.
    RemedyLine(text, remedy);
  } else {
    WholeLine(text, remedy);
  }
  WriteStopWords(text);
}
