#include "bbsdata/bbs_directory.h"

#include <string_view>

#include "platform/program_output.h"
#include "platform/run_end.h"
#include "platform/working_directory.h"

void EnterBbsDirectory(const char* directory) {
  const IoError error = EnterDirectory(directory);
  if (error == kIoNone) return;
  OutputLine line;
  AppendVisible(line, std::string_view(directory));
  Append(line, ": ");
  Append(line, IoErrorMeaning(error));
  WriteToErrors(line);
  EndRun(1);
}
