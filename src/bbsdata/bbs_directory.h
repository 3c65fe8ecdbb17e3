// BBS-DIR on a command line: the directory that holds tarvix.dat, which a run reads from its
// working directory.
#pragma once

#include "platform/io_error.h"

// What a program says of a BBS-DIR that cannot be entered: the directory as given, the error
// and its cause.
using UnenterableDirectory = void (*)(const char* directory, IoError error, FailureCause cause);

// The plain words for why BBS-DIR cannot be entered, before the error's meaning and number
// ("no such directory", "not a directory: give the directory that holds tarvix.dat", "this
// user may not enter it"); null where the meaning alone says it.
const char* UnenterableDirectoryWords(IoError error, FailureCause cause);

// Makes `directory` the working directory, as `cd BBS-DIR` would. One that cannot be entered is
// told to `say` and ends the program with status 1: no tarvix.dat can be read there, and nothing
// was opened. The first form says it in one line on standard error,
// "BBS-DIR DIR: WORDS (MEANING, error N)".
void EnterBbsDirectory(const char* directory);
void EnterBbsDirectory(const char* directory, UnenterableDirectory say);
