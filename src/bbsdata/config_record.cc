#include "bbsdata/config_record.h"

#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/run_end.h"

CountedString BaseListNameOf(const std::uint8_t (&config_record)[kConfigRecordSize]) {
  CountedString name = CountedFromRecord(config_record, kConfigRecordSize, kDataPathOffset);
  AppendText(name, "mbases.dat");
  return name;
}

CountedString ReadBaseListName() {
  RecordFile config;
  BindName(config, CountedFromText("tarvix.dat"));
  OpenExisting(config, kConfigRecordSize);
  if (TakeIoError() != kIoNone) {
    WriteLine("ERROR: Unable to read TARVIX.DAT");
    EndRun(1);
  }
  std::uint8_t record[kConfigRecordSize];
  ReadRecord(config, record);
  CheckIo();
  CloseFile(config);
  CheckIo();
  return BaseListNameOf(record);
}
