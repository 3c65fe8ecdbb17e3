#include "list/list_preview.h"

#include <cstring>

#include "lastread/last_read_repair.h"
#include "list/list_stops.h"
#include "platform/case_variant.h"
#include "platform/io_error.h"
#include "platform/lexical_path.h"
#include "platform/program_output.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"
#include "platform/user_accounts.h"
#include "platform/working_directory.h"

namespace {

// "N slots", and the trailing piece of a file whose size is no whole number of entries.
void AppendSlots(OutputLine& line, std::int64_t slots, std::int64_t piece) {
  AppendNumber(line, slots);
  Append(line, slots == 1 ? " slot" : " slots");
  if (piece != 0) {
    Append(line, " and a ");
    AppendNumber(line, piece);
    Append(line, "-byte piece");
  }
}

// "user NAME" as the user list names the user, else "user NUMBER".
void AppendUser(OutputLine& line, std::uint32_t user) {
  Append(line, "user ");
  CountedString name;
  if (NameOfUser(user, name)) {
    AppendVisible(line, name);
  } else {
    AppendNumber(line, user);
  }
}

// The file a name reaches, and whether that is elsewhere than the name says on its face.
struct Reached {
  char path[kResolvedPathRoom];
  bool elsewhere = false;
  bool outside = false;  // of the BBS directory
};

// Outside the function, not a static in it, whose guard would tie the program to the C++
// run-time library; not on the stack either, as a path is large.
Reached reached_file;

// The BBS directory (the working directory), asked once; `known` false where it has no
// absolute name. Outside any function, not a static initialised by a call, whose guard would
// tie the program to the C++ run-time library.
struct BbsDirectory {
  char path[kResolvedPathRoom];
  bool asked = false;
  bool known = false;
};
BbsDirectory bbs_directory;

const BbsDirectory& TheBbsDirectory() {
  if (!bbs_directory.asked) {
    bbs_directory.known = CurrentDirectory(bbs_directory.path);
    bbs_directory.asked = true;
  }
  return bbs_directory;
}

void Reach(const LastReadVisit& visit, Reached& reached) {
  if (!ResolvePath(*visit.name, reached.path)) CheckIo();
  const BbsDirectory& directory = TheBbsDirectory();
  char written[kResolvedPathRoom];
  const bool absolute = directory.known || TextOf(*visit.name).starts_with('/');
  if (absolute &&
      LexicalAbsolute(directory.known ? directory.path : "", TextOf(*visit.name), written)) {
    reached.elsewhere = std::strcmp(written, reached.path) != 0;
  } else {
    // Where no absolute name can be had, ResolvePath gives the name itself, unless it is a link.
    reached.elsewhere = TextOf(*visit.name) != reached.path;
  }
  reached.outside = LiesOutside(directory.known ? directory.path : "", reached.path);
}

// The name as the run builds it, and the file it reaches when that is elsewhere.
void AppendName(OutputLine& line, const LastReadVisit& visit, const Reached* reached) {
  AppendVisible(line, *visit.name);
  if (reached == nullptr || !reached->elsewhere) return;
  Append(line, " -> ");
  AppendVisible(line, std::string_view(reached->path));
}

const char* SkipReason(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNotThere: return "missing";
    case OpenRefusal::kNotRegular: return "not a regular file";
    case OpenRefusal::kNulInName: return "its name holds a NUL byte";
    case OpenRefusal::kNotOurs: return "not readable and writable by this user";
    case OpenRefusal::kAppendOnly: return "append-only";
    case OpenRefusal::kImmutable: return "immutable";
    case OpenRefusal::kNone: break;
  }
  return "refused";
}

void CountSkip(PreviewCounts& counts, OpenRefusal refusal) {
  ++counts.skip;
  switch (refusal) {
    case OpenRefusal::kNotThere: ++counts.skip_missing; break;
    case OpenRefusal::kNotRegular: ++counts.skip_not_regular; break;
    case OpenRefusal::kNulInName: ++counts.skip_nul; break;
    case OpenRefusal::kNotOurs:
    case OpenRefusal::kAppendOnly:
    case OpenRefusal::kImmutable:
    case OpenRefusal::kNone: ++counts.skip_not_ours; break;
  }
}

// "  hint: ..." or "  warning: ...", on a line of its own under its record.
void WriteNote(std::int64_t& count, const char* kind, const OutputLine& text) {
  ++count;
  OutputLine line;
  Append(line, "  ");
  Append(line, kind);
  Append(line, ": ");
  Append(line, {text.text, text.length});
  Append(line, "\n");
  WriteToOutput(line);
}

void HintAtCaseVariant(PreviewCounts& counts, const LastReadVisit& visit) {
  if (visit.refusal != OpenRefusal::kNotThere) return;
  CountedString variant;
  if (!FindCaseVariant(*visit.name, variant)) return;
  OutputLine text;
  AppendVisible(text, variant);
  Append(text, " is there: names are case-sensitive");
  WriteNote(counts.hints, "hint", text);
}

// A run rewrites what a name reaches, wherever that is: say so where it may not be a
// last-read file of this BBS at all.
void WarnAtStrangeFile(PreviewCounts& counts, const LastReadVisit& visit, const Reached& reached,
                       bool repaired) {
  if (reached.elsewhere && !std::string_view(reached.path).ends_with(".sql")) {
    OutputLine text;
    Append(text, "reached through a link, and not named .sql");
    WriteNote(counts.warnings, "warning", text);
  }
  std::uint32_t owner = 0;
  if (!OwnerOf(*visit.file, owner)) CheckIo();
  if (counts.list_owner_known && owner != counts.list_owner) {
    OutputLine text;
    Append(text, "owned by ");
    AppendUser(text, owner);
    Append(text, ", not by the base list's owner (");
    AppendUser(text, counts.list_owner);
    Append(text, ")");
    WriteNote(counts.warnings, "warning", text);
  }
  // A copy of a BBS keeps absolute names: a run of the copy changes the live BBS's files.
  if (reached.outside) {
    ++counts.outside;
    OutputLine text;
    Append(text, "outside the BBS directory, and a run of this BBS ");
    Append(text, repaired ? "changes" : "opens");
    Append(text, " it all the same");
    WriteNote(counts.warnings, "warning", text);
  }
}

void AppendKind(OutputLine& line, bool& first, std::int64_t count, const char* kind) {
  if (count == 0) return;
  Append(line, first ? " (" : ", ");
  first = false;
  AppendNumber(line, count);
  Append(line, " ");
  Append(line, kind);
}

void AppendCount(OutputLine& line, std::int64_t count, const char* one, const char* more) {
  AppendNumber(line, count);
  Append(line, count == 1 ? one : more);
}

}  // namespace

void NoteUnguardedDirectory(void* context, const CountedString& directory, FileLock lock,
                            IoError error) {
  auto& counts = *static_cast<PreviewCounts*>(context);
  counts.directory_unguarded = true;
  counts.directory = directory;
  counts.directory_lock = lock;
  counts.directory_error = error;
}

void CountOtherFormatBase(void* context, std::int64_t) {
  ++static_cast<PreviewCounts*>(context)->other_format;
}

void PreviewBaseList(void* context, RecordFile& list) {
  auto& counts = *static_cast<PreviewCounts*>(context);
  const std::int64_t bytes = ByteCount(list);
  CheckIo();
  if (!OwnerOf(list, counts.list_owner)) CheckIo();
  counts.list_owner_known = true;
  OutputLine line;
  Append(line, "base list ");
  AppendVisible(line, list.name);
  Append(line, ": ");
  AppendNumber(line, bytes / list.record_size);
  Append(line, bytes / list.record_size == 1 ? " record" : " records");
  if (bytes % list.record_size != 0) {
    Append(line, " and ");
    AppendNumber(line, bytes % list.record_size);
    Append(line, " stray bytes after them, which a run does not read");
  }
  Append(line, "\n");
  WriteToOutput(line);

  line.length = 0;
  const BbsDirectory& directory = TheBbsDirectory();
  if (directory.known) {
    Append(line, "BBS directory ");
    AppendVisible(line, std::string_view(directory.path));
    Append(line, ": relative names are read from there\n");
  } else {
    Append(line,
           "BBS directory: no absolute name (nested too deep); relative names are read from "
           "there\n");
  }
  WriteToOutput(line);

  // Root passes every check of the rights: its run repairs what the BBS's own user could not
  // rewrite, which a run as that user skips, and follows a base record anywhere on the system.
  if (RunsAsRoot() && counts.list_owner != 0) {
    OutputLine text;
    Append(text, "run as root, while the base list belongs to ");
    AppendUser(text, counts.list_owner);
    Append(text, ": root may rewrite every file, so a run as root repairs files that a run as ");
    AppendUser(text, counts.list_owner);
    Append(text, " would skip; run tolvanex-list and tolvanex as ");
    AppendUser(text, counts.list_owner);
    WriteNote(counts.warnings, "warning", text);
  }

  if (!counts.directory_unguarded) return;
  OutputLine text;
  AppendVisible(text, counts.directory);
  if (counts.directory_error != kIoNone) {
    Append(text, ": cannot be opened for reading (");
    Append(text, IoErrorMeaning(counts.directory_error));
    Append(text, ")");
  } else {
    Append(text, ": ");
    Append(text, LockMeaning(counts.directory_lock));
  }
  Append(text,
         "; a run holds the base list's lock alone, which a base list saved by rename during "
         "the run escapes");
  WriteNote(counts.warnings, "warning", text);
}

void PreviewLastReadFile(void* context, const LastReadVisit& visit) {
  auto& counts = *static_cast<PreviewCounts*>(context);
  // A file the run could only read stops it here, before this record's line.
  StopWhereTheRunWouldWrite(visit);
  OutputLine line;
  Append(line, "record ");
  AppendNumber(line, visit.record);
  Append(line, ": ");
  Reached& reached = reached_file;
  if (visit.refusal != OpenRefusal::kNone) {
    CountSkip(counts, visit.refusal);
    Append(line, "skip ");
    AppendName(line, visit, nullptr);
    Append(line, ": ");
    Append(line, SkipReason(visit.refusal));
    Append(line, "\n");
    WriteToOutput(line);
    HintAtCaseVariant(counts, visit);
    return;
  }
  Reach(visit, reached);
  if (visit.earlier_record != 0) {
    ++counts.pass_over;
    Append(line, "pass over ");
    AppendName(line, visit, &reached);
    Append(line, ": the same file as record ");
    AppendNumber(line, visit.earlier_record);
    Append(line, "\n");
    WriteToOutput(line);
    return;
  }
  const std::int64_t bytes = ByteCount(*visit.file);
  CheckIo();
  const std::int64_t slots = bytes / kLastReadEntrySize;
  if (slots >= kFewestEntriesToShift) {
    ++counts.repair;
    Append(line, "repair ");
    AppendName(line, visit, &reached);
    Append(line, ": ");
    AppendSlots(line, slots, bytes % kLastReadEntrySize);
    Append(line, " before, ");
    AppendSlots(line, slots - 1, 0);
    Append(line, " after");
  } else {
    ++counts.leave;
    Append(line, "leave as it is ");
    AppendName(line, visit, &reached);
    Append(line, ": ");
    AppendSlots(line, slots, bytes % kLastReadEntrySize);
  }
  Append(line, "\n");
  WriteToOutput(line);
  WarnAtStrangeFile(counts, visit, reached, slots >= kFewestEntriesToShift);
}

void PreviewTotals(const PreviewCounts& counts) {
  OutputLine line;
  AppendNumber(line, counts.repair);
  Append(line, " to repair, ");
  AppendNumber(line, counts.leave);
  Append(line, " to leave as it is, ");
  AppendNumber(line, counts.skip);
  Append(line, " to skip");
  bool first = true;
  AppendKind(line, first, counts.skip_missing, "missing");
  AppendKind(line, first, counts.skip_not_ours, "not ours");
  AppendKind(line, first, counts.skip_not_regular, "not regular files");
  AppendKind(line, first, counts.skip_nul, "with a NUL in the name");
  if (!first) Append(line, ")");
  Append(line, ", ");
  AppendNumber(line, counts.pass_over);
  Append(line, " to pass over");
  // The bases a run passes by, so that the counts add up to the records of the first line.
  if (counts.other_format != 0) {
    Append(line, ", ");
    AppendNumber(line, counts.other_format);
    Append(line, " not in the Squish format");
  }
  if (counts.outside != 0) {
    Append(line, ", ");
    AppendNumber(line, counts.outside);
    Append(line, " outside the BBS directory");
  }
  if (counts.warnings != 0 || counts.hints != 0) {
    Append(line, "; ");
    AppendCount(line, counts.warnings, " warning", " warnings");
    Append(line, ", ");
    AppendCount(line, counts.hints, " hint", " hints");
  }
  Append(line, "\n");
  WriteToOutput(line);
}
