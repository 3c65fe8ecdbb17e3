#include "bbsdata/last_read_visit.h"

#include "lastread/last_read_repair.h"
#include "platform/io_error.h"
#include "platform/record_file.h"

void VisitLastReadFile(const CountedString& name, std::int64_t record, RepairedFiles& done,
                       const SquishBaseWalk& walk) {
  LastReadVisit visit;
  visit.record = record;
  visit.name = &name;
  RecordFile file;
  BindName(file, name);
  OpenForWalk(file, kLastReadEntrySize, walk);
  // A file that is not there or not ours is passed over. Any other failure to open stops the
  // run: the bases after it could never be repaired, since a second run would shift every
  // other file again.
  if (file.refusal != OpenRefusal::kNone) {
    TakeIoError();
    visit.refusal = file.refusal;
    walk.last_read_file(walk.context, visit);
    return;
  }
  CheckIo();

  const FileIdentity identity = IdentityOf(file);
  CheckIo();
  if (!identity.regular) {
    visit.refusal = OpenRefusal::kNotRegular;  // a device or pipe: no slots to shift
  } else {
    visit.earlier_record = EarlierRecordOf(done, identity);
    if (visit.earlier_record == 0) visit.file = &file;
  }
  walk.last_read_file(walk.context, visit);
  CloseFile(file);
  CheckIo();
  // Room was made before the file was opened (WalkBaseList).
  if (visit.file != nullptr) NoteRepaired(done, identity, record);
}
