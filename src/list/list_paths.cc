#include "list/list_paths.h"

#include "list/list_stops.h"
#include "platform/io_error.h"
#include "platform/program_output.h"
#include "platform/resolved_path.h"
#include "platform/run_end.h"

void ListOpenedFile(void* context, const LastReadVisit& visit) {
  if (visit.file == nullptr) return;
  StopWhereTheRunWouldWrite(visit);
  // A file the run can open for reading alone (a read-only file system; one with entries to
  // move stopped above) is never changed, and a restore could not write it back.
  if (visit.file->read_only) return;
  static char resolved[kResolvedPathRoom];
  if (!ResolvePath(*visit.name, resolved)) CheckIo();
  ListPath(*static_cast<ListedPaths*>(context), resolved);
}

void ListPath(ListedPaths& listed, const char* path) {
  OutputLine line;
  Append(line, path);
  Append(line, {&listed.terminator, 1});
  WriteToFile(listed.descriptor, listed.name, line);
  ++listed.count;
}
