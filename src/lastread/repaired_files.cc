#include "lastread/repaired_files.h"

// A plain scan: even at the table's bound it costs well under the time of the run's I/O.
std::int64_t EarlierRecordOf(const RepairedFiles& done, const FileIdentity& file) {
  for (std::size_t i = 0; i < done.count; ++i) {
    if (done.files[i] == file) return done.records[i];
  }
  return 0;
}

bool NoteRepaired(RepairedFiles& done, const FileIdentity& file, std::int64_t record) {
  if (done.count == kMostLastReadFiles) return false;
  done.files[done.count] = file;
  done.records[done.count] = record;
  ++done.count;
  return true;
}
