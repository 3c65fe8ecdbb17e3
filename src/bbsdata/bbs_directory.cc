/*
 * Changes into the BBS directory, or has a callback report the failure and then ends the run; the
 * one-argument form supplies a one-line reporter.
 */
#include "bbsdata/bbs_directory.h"

#include <string_view>

#include "platform/program_output.h"
#include "platform/run_end.h"
#include "platform/working_directory.h"

namespace {

void SayInOneLine(const char* directory, IoError error, FailureCause) {
  OutputLine line;
  AppendVisible(line, std::string_view(directory));
  Append(line, ": ");
  Append(line, IoErrorMeaning(error));
  WriteToErrors(line);
}

}  // namespace

void EnterBbsDirectory(const char* directory) { EnterBbsDirectory(directory, SayInOneLine); }

void EnterBbsDirectory(const char* directory, UnenterableDirectory say) {
  FailureCause cause = FailureCause::kAsNumbered;
  const IoError error = EnterDirectory(directory, cause);
  if (error == kIoNone) return;
  // The run ends after this call, so a reporter only writes its words and returns.
  say(directory, error, cause);
  EndRun(1);
}
