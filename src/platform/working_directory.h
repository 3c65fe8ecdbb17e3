// The directory a run starts in: relative names in the BBS files are taken from it.
#pragma once

#include "platform/io_error.h"
#include "platform/resolved_path.h"

// Makes `directory` the working directory; returns kIoNone or the error, and then its cause in
// `cause`.
IoError EnterDirectory(const char* directory, FailureCause& cause);

// The working directory's absolute name; false when it cannot be had (nested deeper than an
// absolute name can reach, or removed).
bool CurrentDirectory(char (&directory)[kResolvedPathRoom]);
