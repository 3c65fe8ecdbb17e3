/*
 * Judges a raw mbases.dat record by its format byte and builds its last-read file's name.
 */
#include "bbsdata/base_record.h"

bool IsSquishBase(const std::uint8_t (&base_record)[kBaseRecordSize]) {
  return base_record[kBaseFormatOffset] != 0;
}

CountedString LastReadNameOf(const std::uint8_t (&base_record)[kBaseRecordSize]) {
  CountedString name = CountedFromRecord(base_record, kBaseRecordSize, kBasePathOffset);
  // No separator is added: "msg/" and "b000001" give "msg/b000001.sql".
  AppendCounted(name, CountedFromRecord(base_record, kBaseRecordSize, kBaseFileNameOffset));
  AppendText(name, ".sql");
  return name;
}
