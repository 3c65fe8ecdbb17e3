/*
 * Appends failure wording to a line the caller supplies.
 */
#include "list/backup_words.h"

#include "lastread/stop_words_shape.h"

void AppendIoError(OutputLine& line, IoError error) { AppendCause(line, error, nullptr); }

void AppendChildEnd(OutputLine& line, const ChildEnd& end) {
  // Zero counts as a status; only a negative one selects the signal, so -1 with child_signal 9
  // gives "signal 9".
  if (end.exit_status >= 0) {
    Append(line, "status ");
    AppendNumber(line, end.exit_status);
  } else {
    Append(line, "signal ");
    AppendNumber(line, end.child_signal);
  }
}
