#include "run/command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <string_view>

#include "bbsdata/bbs_directory.h"
#include "lastread/opening_stop_words.h"
#include "platform/program_output.h"

namespace {

constexpr std::string_view kUsage = "usage: tolvanex [BBS-DIR]\n";

constexpr std::string_view kHelpText =
    "Repairs the Squish last-read files of the Tarvix BBS whose tarvix.dat is in\n"
    "BBS-DIR (default: the current directory), in place, after a Y/N confirmation.\n"
    "There is no undo, and it must run only once: a second run shifts every file\n"
    "again.\n"
    "\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Options come before BBS-DIR, and -- ends them.\n"
    "\n"
    "Before the run, tolvanex-list -l BBS-DIR shows what it would do, and\n"
    "tolvanex-list --backup FILE BBS-DIR saves the files it would change; see\n"
    "man tolvanex.\n";

[[noreturn]] void PrintAndEnd(std::string_view first, std::string_view second) {
  OutputLine line;
  Append(line, first);
  Append(line, second);
  WriteToOutput(line);
  std::exit(0);
}

// The long options' codes, out of the range of the short ones (there are none).
enum LongOption : int {
  kHelp = 0x100,
  kVersion,
};

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// getopt's own messages are off; the refused option as the command line gave it. getopt
// names a long option it knows in optopt when it was given an argument it does not take.
[[noreturn]] void RefuseOption(char** argv) {
  if (optopt > 0 && optopt < kHelp) {
    const char option_text[] = {'-', static_cast<char>(optopt)};
    EndWithUsageError(kUsage, "unknown option: ", {option_text, sizeof option_text});
  }
  if (optopt >= kHelp) EndWithUsageError(kUsage, "option takes no argument: ", argv[optind - 1]);
  EndWithUsageError(kUsage, "unknown option: ", argv[optind - 1]);
}

}  // namespace

void TakeCommandLine(int argc, char** argv) {
  opterr = 0;
  // "+": the options end at the first operand, as POSIX has it, and no environment variable
  // (POSIXLY_CORRECT) changes that: the program reads none.
  for (;;) {
    const int taken = getopt_long(argc, argv, "+", kLongOptions, nullptr);
    if (taken == -1) break;
    switch (taken) {
      case kHelp: PrintAndEnd(kUsage, kHelpText);
      case kVersion: PrintAndEnd("tolvanex " TOLVANEX_VERSION "\n", "");
      default: RefuseOption(argv);
    }
  }
  if (optind + 1 < argc) EndWithUsageError(kUsage, "more than one BBS-DIR: ", argv[optind + 1]);
  if (optind < argc) EnterBbsDirectory(argv[optind], ExplainUnenterableBbsDirectory);
}
