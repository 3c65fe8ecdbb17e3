#include "bbsdata/base_list.h"

#include "bbsdata/base_record.h"
#include "bbsdata/last_read_visit.h"
#include "lastread/repaired_files.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/run_end.h"

namespace {
// Static, not on the stack: the table is large, and there is one walk per run.
RepairedFiles repaired_files;
}  // namespace

void WalkBaseList(const CountedString& base_list_name, const SquishBaseWalk& walk) {
  RecordFile list;
  BindName(list, base_list_name);
  OpenForWalk(list, kBaseRecordSize, walk);
  if (const IoError error = TakeIoError(); error != kIoNone) {
    walk.bbs_file_unopenable(walk.context, "MBASES.DAT", base_list_name, error,
                             list.refusal);
    EndRun(1);
  }
  walk.list_opened(walk.context, list);
  const std::int64_t records = RecordCount(list);
  CheckIo();
  if (records > static_cast<std::int64_t>(kMostLastReadFiles)) {
    SetIoErrorOn(kIoOutOfMemory, base_list_name);
    CheckIo();
  }
  repaired_files.count = 0;
  for (std::int64_t record = 1;; ++record) {
    const bool at_end = AtEnd(list);
    CheckIo();
    if (at_end) break;
    std::uint8_t base[kBaseRecordSize];
    ReadRecord(list, base);
    CheckIo();
    if (!IsSquishBase(base)) continue;
    // Only when the list grew during the run: no room to tell this file from the earlier ones.
    if (repaired_files.count == kMostLastReadFiles) {
      SetIoErrorOn(kIoOutOfMemory, base_list_name);
      CheckIo();
    }
    VisitLastReadFile(LastReadNameOf(base), record, repaired_files, walk);
  }
  CloseFile(list);
  CheckIo();
}
