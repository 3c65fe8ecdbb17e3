#include "list/list_paths.h"

#include "list/list_stops.h"
#include "list/skipped_file.h"
#include "platform/io_error.h"
#include "platform/program_output.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"

void ListOpenedFile(void* context, const LastReadVisit& visit) {
  static char resolved[kResolvedPathRoom];
  auto& listed = *static_cast<ListedPaths*>(context);
  if (visit.file == nullptr) {
    if (!listed.with_skipped || !SkippedAsNotOurs(visit.refusal)) return;
    if (!ResolvePath(*visit.name, resolved)) {
      TakeIoError();
      return;
    }
    RecordFile skipped;
    if (!OpenSkippedToRead(visit, resolved, skipped)) return;
    const bool met = SkippedFileMetBefore(skipped, visit.record);
    CloseFile(skipped);
    if (met) return;
  } else {
    StopWhereTheRunWouldWrite(visit);
    // A file the run can open for reading alone (a read-only file system; one with entries to
    // move stopped above) is never changed, and a restore could not write it back.
    if (visit.file->read_only) return;
    if (!ResolvePath(*visit.name, resolved)) CheckIo();
  }
  OutputLine line;
  Append(line, resolved);
  Append(line, {&listed.terminator, 1});
  WriteToFile(listed.descriptor, listed.name, line);
  ++listed.count;
}
