// The directory a run starts in: relative names in the BBS files are taken from it.
#pragma once

#include "platform/io_error.h"

// Makes `directory` the working directory; returns kIoNone or the error.
IoError EnterDirectory(const char* directory);
