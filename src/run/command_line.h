// The command line of tolvanex, dealt with before the console starts, so that asking for help
// or making a mistake never shows the question or opens a file.
#pragma once

// --help and --version print and end the program with status 0; BBS-DIR becomes the working
// directory (one that cannot be entered ends it with status 1); any other option, or a second
// operand, ends it with a usage message and status 2. Returns when the run is to go on.
void TakeCommandLine(int argc, char** argv);
