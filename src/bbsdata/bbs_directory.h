// BBS-DIR on a command line: the directory that holds tarvix.dat, which a run reads from its
// working directory.
#pragma once

// Makes `directory` the working directory, as `cd BBS-DIR` would. One that cannot be entered
// ends the program with a message naming it and the reason, and status 1: no tarvix.dat can
// be read there, and nothing was opened.
void EnterBbsDirectory(const char* directory);
