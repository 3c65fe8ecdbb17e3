#include "list/list_preview.h"

#include <cstring>

#include "lastread/last_read_repair.h"
#include "list/list_output.h"
#include "platform/io_error.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"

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

// The name as the run builds it, and the file it reaches when that is another spelling.
void AppendName(OutputLine& line, const LastReadVisit& visit, bool opened) {
  AppendVisible(line, *visit.name);
  if (!opened) return;
  static char resolved[kResolvedPathRoom];
  if (!ResolvePath(*visit.name, resolved)) CheckIo();
  if (TextOf(*visit.name) != resolved) {
    Append(line, " -> ");
    AppendVisible(line, std::string_view(resolved));
  }
}

const char* SkipReason(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kNotThere: return "missing";
    case OpenRefusal::kNotRegular: return "not a regular file";
    case OpenRefusal::kNulInName: return "its name holds a NUL byte";
    case OpenRefusal::kNotOurs: return "not readable and writable by this user";
    case OpenRefusal::kNone: break;
  }
  return "refused";
}

}  // namespace

void PreviewBaseList(void*, RecordFile& list) {
  const std::int64_t bytes = ByteCount(list);
  CheckIo();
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
}

void PreviewLastReadFile(void* context, const LastReadVisit& visit) {
  auto& counts = *static_cast<PreviewCounts*>(context);
  OutputLine line;
  Append(line, "record ");
  AppendNumber(line, visit.record);
  Append(line, ": ");
  if (visit.refusal != OpenRefusal::kNone) {
    ++counts.skip;
    Append(line, "skip ");
    AppendName(line, visit, false);
    Append(line, ": ");
    Append(line, SkipReason(visit.refusal));
  } else if (visit.earlier_record != 0) {
    ++counts.pass_over;
    Append(line, "pass over ");
    AppendName(line, visit, true);
    Append(line, ": the same file as record ");
    AppendNumber(line, visit.earlier_record);
  } else {
    const std::int64_t bytes = ByteCount(*visit.file);
    CheckIo();
    const std::int64_t slots = bytes / kLastReadEntrySize;
    if (slots >= 2) {
      ++counts.repair;
      Append(line, "repair ");
      AppendName(line, visit, true);
      Append(line, ": ");
      AppendSlots(line, slots, bytes % kLastReadEntrySize);
      Append(line, " before, ");
      AppendSlots(line, slots - 1, 0);
      Append(line, " after");
    } else {
      ++counts.leave;
      Append(line, "leave as it is ");
      AppendName(line, visit, true);
      Append(line, ": ");
      AppendSlots(line, slots, bytes % kLastReadEntrySize);
    }
  }
  Append(line, "\n");
  WriteToOutput(line);
}

void PreviewTotals(const PreviewCounts& counts) {
  OutputLine line;
  AppendNumber(line, counts.repair);
  Append(line, " to repair, ");
  AppendNumber(line, counts.leave);
  Append(line, " to leave as it is, ");
  AppendNumber(line, counts.skip);
  Append(line, " to skip, ");
  AppendNumber(line, counts.pass_over);
  Append(line, " to pass over\n");
  WriteToOutput(line);
}
