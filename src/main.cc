#include "platform/program_output.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

// The command line is dealt with first, with nothing drawn or opened; the environment is not
// used. Everything else the run needs comes from the BBS's own files and one key press.
int main(int argc, char** argv) {
  NameProgramInMessages("tolvanex");
  TakeCommandLine(argc, argv);
  RunSequence();
}
