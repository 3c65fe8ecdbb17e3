// Words that the backup's making and its reading share.
#pragma once

#include "platform/child_process.h"
#include "platform/io_error.h"
#include "platform/output_line.h"

// "MEANING (error N)".
void AppendIoError(OutputLine& line, IoError error);

// How a child that did not end well ended: "status N" or "signal N".
void AppendChildEnd(OutputLine& line, const ChildEnd& end);
