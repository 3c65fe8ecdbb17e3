// The shape every stop of tolvanex takes on standard error, and the pieces its lines are made
// of:
//
//   tolvanex: The run stopped [at base record N, ]on FILE: CAUSE.
//   tolvanex: what the run had changed: nothing, or the files repaired before it, the state of
//             the file in hand, and what is untouched
//   tolvanex: what to do
//   tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz   (where that helps)
//
// FILE is the name as the system takes it, made visible, a relative one followed by the
// directory it is taken from ("tarvix.dat in /srv/bbs"). CAUSE says in plain words what failed
// and, where the error number's meaning alone would mislead ("invalid file handle" for a write
// on a read-only mount), that meaning and the number after them. The words of each stop are
// written in one write; the caller has given the terminal its own modes back first.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/counted_string.h"
#include "platform/io_error.h"
#include "platform/output_line.h"

inline constexpr std::string_view kNothingChanged =
    "Nothing was changed: every last-read file is as it was.";
inline constexpr std::string_view kMendAndRun = "Mend the cause and run tolvanex once more.";
inline constexpr std::string_view kCheckEachFile =
    "Each file's state: tolvanex-list --check sql-backup.tar.gz";
inline constexpr std::string_view kHeldBy =
    " (another run of tolvanex or tolvanex-list, or the BBS)";

// A run against a backup (tolvanex --backup FILE): from now on every stop names FILE, in its
// check and in what to do, and what to do is the same command once more, which goes on from
// where the stop left the files.
void NameBackupInStops(const char* file);

// The backup a run's stop names: FILE, or nullptr for a run without one.
const char* BackupNamedInStops();

// "tolvanex: Each file's state: tolvanex-list --check BACKUP" (FILE, or sql-backup.tar.gz).
void CheckLine(OutputLine& text);

// The command a remedy names: "tolvanex", or "tolvanex --backup FILE" for a run against FILE.
void AppendRunCommand(OutputLine& text);

// What to do where another process holds a lock, `situation` saying who may: "SITUATION: let
// it end, and check each file before any other run."; against FILE, "SITUATION: let it end,
// then run tolvanex --backup FILE once more: it finds what any other run did against that
// backup."; then the check line.
void LetItEndLines(OutputLine& text, std::string_view situation);

// What to do, as a whole line: `remedy` for a run without a backup; for a run against FILE,
// "GUARDED_BEFORE tolvanex --backup FILE once more: GUARDED_AFTER", which the same command is.
void RemedyLine(OutputLine& text, std::string_view remedy,
                std::string_view guarded_before = "Mend the cause and run",
                std::string_view guarded_after =
                    "it goes on from where this run stopped, "
                    "and finishes a file it left part-way.");

// "tolvanex: ", which starts every line.
void StartLine(OutputLine& text);
// "tolvanex: WORDS" and the line's end.
void WholeLine(OutputLine& text, std::string_view words);
// The lines, in one write to standard error; lines that are refused are dropped.
void WriteStopWords(const OutputLine& text);

// The name as the system takes it; a relative one is taken from the working directory, which
// follows it (".", that directory alone).
void AppendFileName(OutputLine& text, std::string_view name);
void AppendFileName(OutputLine& text, const CountedString& name);

// "1 record", "N records", and the same for files.
void AppendCount(OutputLine& text, std::int64_t count, std::string_view one, std::string_view many);

// "WORDS (MEANING, error N)" where plain words say more than the number's meaning; else
// "MEANING (error N)".
void AppendCause(OutputLine& text, IoError error, const char* words);

// A stop before any base record, where nothing can have changed: the file and CAUSE, that
// nothing was changed, and what to do: `remedy` (kMendAndRun, or words of the stop's own that
// name the command with AppendRunCommand), or, where `name_the_check`, LetItEndLines with
// `remedy` as the situation.
void ExplainStopBeforeTheWalk(const CountedString& file, std::string_view cause,
                              std::string_view remedy, bool name_the_check);
