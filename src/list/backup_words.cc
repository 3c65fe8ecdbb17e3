#include "list/backup_words.h"

void AppendIoError(OutputLine& line, IoError error) {
  Append(line, IoErrorMeaning(error));
  Append(line, " (error ");
  AppendNumber(line, error);
  Append(line, ")");
}

void AppendChildEnd(OutputLine& line, const ChildEnd& end) {
  if (end.exit_status >= 0) {
    Append(line, "status ");
    AppendNumber(line, end.exit_status);
  } else {
    Append(line, "signal ");
    AppendNumber(line, end.child_signal);
  }
}
