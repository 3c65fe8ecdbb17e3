#include "bbsdata/base_list.h"

#include "bbsdata/base_record.h"
#include "lastread/last_read_repair.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/run_end.h"

void WalkBaseList(const CountedString& base_list_name) {
  RecordFile list;
  BindName(list, base_list_name);
  OpenExisting(list, kBaseRecordSize);
  if (TakeIoError() != kIoNone) {
    WriteLine("ERROR: Unable to read MBASES.DAT");
    EndRun(1);
  }
  WriteLineEnd();
  WriteLine("* Processing last read pointers ...");
  for (;;) {
    const bool at_end = AtEnd(list);
    CheckIo();
    if (at_end) break;
    std::uint8_t record[kBaseRecordSize];
    ReadRecord(list, record);
    CheckIo();
    if (IsSquishBase(record)) RepairLastReadFile(LastReadNameOf(record));
  }
  CloseFile(list);
  CheckIo();
}
