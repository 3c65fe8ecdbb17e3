/*
 * Reads the first tarvix.dat record and derives the base list's name from it. The file's identity
 * and data path are kept in file-level state, which the walk and its error messages query later,
 * so ReadBaseListName has to run first.
 */
#include "bbsdata/config_record.h"

#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/run_end.h"

namespace {
FileIdentity configuration_identity;
CountedString data_path_read;
}  // namespace

CountedString BaseListNameOf(const std::uint8_t (&config_record)[kConfigRecordSize]) {
  CountedString name = CountedFromRecord(config_record, kConfigRecordSize, kDataPathOffset);
  AppendText(name, "mbases.dat");
  return name;
}

CountedString ReadBaseListName(const SquishBaseWalk& walk) {
  RecordFile config;
  BindName(config, CountedFromText("tarvix.dat"));
  OpenForWalk(config, kConfigRecordSize, walk);
  // Taking the error here lets the walk's own action report it; the later steps stop through
  // CheckIo instead.
  if (const IoError error = TakeIoError(); error != kIoNone) {
    walk.bbs_file_unopenable(walk.context, "TARVIX.DAT", config.name, error, config.refusal);
    EndRun(1);
  }
  std::uint8_t record[kConfigRecordSize];
  ReadRecord(config, record);
  CheckIo();
  // The walk must know this file under any name a base record may give it.
  configuration_identity = IdentityOf(config);
  CheckIo();
  CloseFile(config);
  CheckIo();
  data_path_read = CountedFromRecord(record, kConfigRecordSize, kDataPathOffset);
  return BaseListNameOf(record);
}

// The reference is to shared state that the next ReadBaseListName overwrites.
const CountedString& DataPathRead() { return data_path_read; }

const FileIdentity& ConfigurationIdentity() { return configuration_identity; }
