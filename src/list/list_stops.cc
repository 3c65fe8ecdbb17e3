#include "list/list_stops.h"

#include "lastread/last_read_repair.h"
#include "lastread/stop_words_shape.h"
#include "platform/program_output.h"
#include "platform/run_end.h"

namespace {

bool preview = false;
// The preview's count of files a run repairs, as far as the walk has come; null outside it.
const std::int64_t* repaired_so_far = nullptr;

// Under the preview's stop: what a run leaves behind it there. Those files stay shifted, so a
// second run after the cause is mended would shift them again.
void WriteRepairedBeforeTheStop() {
  if (repaired_so_far == nullptr) return;
  OutputLine line;
  if (*repaired_so_far == 0) {
    Append(line, "  a run changes no file before this stop\n");
  } else {
    Append(line, "  a run repairs ");
    AppendNumber(line, *repaired_so_far);
    Append(line, *repaired_so_far == 1 ? " file before this stop, and it stays repaired\n"
                                       : " files before this stop, and they stay repaired\n");
  }
  WriteToOutput(line);
}

// "NAME: [WHAT: ]CAUSE", the cause in the run's words.
void AppendFailure(OutputLine& line, const CountedString& name, std::string_view what,
                   IoError error) {
  AppendVisible(line, name);
  Append(line, ": ");
  Append(line, what);
  AppendCause(line, error, FailureCauseWords(LastFailureCause()));
}

// The stop on standard error; in the preview also as its last line on standard output, and
// there alone where both streams reach one terminal or file, so that it is read once. Apart,
// each keeps its line: a script may read either.
void ReportStop(const OutputLine& failure, int status) {
  if (preview) {
    OutputLine line;
    Append(line, "stop: ");
    Append(line, {failure.text, failure.length});
    Append(line, ": a run would end here with status ");
    AppendNumber(line, status);
    Append(line, "\n");
    WriteToOutput(line);
    WriteRepairedBeforeTheStop();
    if (ErrorsReachOutput()) return;
  }
  WriteToErrors(failure);
}

void ReportErrorStop(IoError error, const CountedString& file) {
  OutputLine failure;
  AppendFailure(failure, file, "", error);
  ReportStop(failure, error & 0xFF);
}

}  // namespace

void ReportStopsOfTheList(bool in_preview) {
  preview = in_preview;
  ReportErrorStopsWith(ReportErrorStop);
}

void CountRepairsBeforeAStop(const std::int64_t* repaired) { repaired_so_far = repaired; }

void ReportUnopenableBbsFile(void*, const char*, const CountedString& name, IoError error,
                             OpenRefusal refusal) {
  OutputLine failure;
  if (refusal == OpenRefusal::kNotRegular) {
    // Refused before any open, whatever number the refusal was given.
    AppendVisible(failure, name);
    Append(failure, ": cannot be opened for reading and writing: not a regular file");
  } else {
    AppendFailure(failure, name, "cannot be opened for reading and writing: ", error);
  }
  ReportStop(failure, 1);
}

void StopWhereTheRunWouldWrite(const LastReadVisit& visit) {
  if (visit.file == nullptr) return;
  if (FirstWriteErrorOf(*visit.file) == kIoNone) return;
  const std::int64_t entries = RecordCount(*visit.file);
  CheckIo();
  if (entries < kFewestEntriesToShift) return;
  SetFirstWriteErrorOn(*visit.file, *visit.name);
  CheckIo();
}

bool ReportStopWhereTheRunWouldWrite(const LastReadVisit& visit) {
  if (visit.file == nullptr) return false;
  if (FirstWriteErrorOf(*visit.file) == kIoNone) return false;
  const std::int64_t entries = RecordCount(*visit.file);
  CheckIo();
  if (entries < kFewestEntriesToShift) return false;
  SetFirstWriteErrorOn(*visit.file, *visit.name);
  ReportErrorStop(TakeIoError(), *visit.name);
  return true;
}

void ReportUnlockableBaseList(void*, const CountedString& name, FileLock lock) {
  OutputLine failure;
  AppendVisible(failure, name);
  Append(failure, ": ");
  Append(failure, LockMeaning(lock));
  if (lock == FileLock::kHeld) Append(failure, " (a run of tolvanex, or the BBS)");
  ReportStop(failure, 1);
}

void ReportBbsFileReached(void*, const LastReadVisit& visit, const char* which,
                          const CountedString& bbs_file) {
  OutputLine failure;
  AppendVisible(failure, *visit.name);
  Append(failure, ": base record ");
  AppendNumber(failure, visit.record);
  Append(failure, " reaches ");
  Append(failure, which);
  Append(failure, " ");
  AppendVisible(failure, bbs_file);
  Append(failure, ", which a run never writes");
  ReportStop(failure, 1);
}

void ReportUnlockableLastRead(void* context, const LastReadVisit& visit, FileLock lock) {
  ReportUnlockableBaseList(context, *visit.name, lock);
}

SquishBaseWalk LookingWalk() {
  SquishBaseWalk walk;
  walk.mode = WalkMode::kLook;
  walk.bbs_file_unopenable = ReportUnopenableBbsFile;
  walk.base_list_unlockable = ReportUnlockableBaseList;
  walk.bbs_file_reached = ReportBbsFileReached;
  walk.last_read_unlockable = ReportUnlockableLastRead;
  return walk;
}
