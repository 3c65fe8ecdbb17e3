#include "list/list_paths.h"

#include "list/list_output.h"
#include "list/list_stops.h"
#include "platform/io_error.h"
#include "platform/resolved_path.h"

void ListOpenedFile(void* context, const LastReadVisit& visit) {
  if (visit.file == nullptr) return;
  StopWhereTheRunWouldWrite(visit);
  static char resolved[kResolvedPathRoom];
  if (!ResolvePath(*visit.name, resolved)) CheckIo();
  OutputLine line;
  Append(line, resolved);
  Append(line, {static_cast<const char*>(context), 1});
  WriteToOutput(line);
}
