/*
 * Enters the BBS directory, or has a callback say why it cannot be entered and then ends the run
 * with status 1; the one-argument form passes SayInOneLine as that callback.
 */
#include "bbsdata/bbs_directory.h"

#include <string_view>

#include "lastread/stop_words_shape.h"
#include "platform/program_output.h"
#include "platform/run_end.h"
#include "platform/working_directory.h"

namespace {

void SayInOneLine(const char* directory, IoError error, FailureCause cause) {
  OutputLine line;
  Append(line, "BBS-DIR ");
  AppendVisible(line, std::string_view(directory));
  Append(line, ": ");
  AppendCause(line, error, UnenterableDirectoryWords(error, cause));
  WriteToErrors(line);
}

}  // namespace

const char* UnenterableDirectoryWords(IoError error, FailureCause cause) {
  if (cause == FailureCause::kNotADirectory) {
    return "not a directory: give the directory that holds tarvix.dat";
  }
  if (cause == FailureCause::kNoPermission) return "this user may not enter it";
  // The causes are tested before the number, so error 2 gets these words only when neither cause
  // above applies.
  if (error == 2) return "no such directory";
  return FailureCauseWords(cause);
}

void EnterBbsDirectory(const char* directory) { EnterBbsDirectory(directory, SayInOneLine); }

void EnterBbsDirectory(const char* directory, UnenterableDirectory say) {
  FailureCause cause = FailureCause::kAsNumbered;
  const IoError error = EnterDirectory(directory, cause);
  // `say` is called on failure only, so a caller that gets control back is in the directory.
  if (error == kIoNone) return;
  say(directory, error, cause);
  EndRun(1);
}
