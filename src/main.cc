#include "run/run_sequence.h"

// Arguments and environment are not used: everything the run needs comes from the BBS's
// own files and one key press.
int main() { RunSequence(); }
