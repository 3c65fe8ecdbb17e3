// BBS-DIR on a command line: the directory that holds tarvix.dat, which a run reads from its
// working directory.
#pragma once

#include "platform/io_error.h"

// What a program says of a BBS-DIR that cannot be entered: the directory as given, the error
// and its cause.
using UnenterableDirectory = void (*)(const char* directory, IoError error, FailureCause cause);

// Makes `directory` the working directory, as `cd BBS-DIR` would. One that cannot be entered is
// told to `say` and ends the program with status 1: no tarvix.dat can be read there, and nothing
// was opened. The first form says it in one line on standard error, "DIR: MEANING".
void EnterBbsDirectory(const char* directory);
void EnterBbsDirectory(const char* directory, UnenterableDirectory say);
