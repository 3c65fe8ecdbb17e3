#include "run/command_line.h"

#include <cstdlib>
#include <string_view>

#include "bbsdata/bbs_directory.h"
#include "lastread/repair_stop_words.h"
#include "platform/program_output.h"

namespace {

constexpr std::string_view kUsage = "usage: tolvanex [BBS-DIR]\n";

constexpr std::string_view kHelp =
    "Repairs the Squish last-read files of the Tarvix BBS whose tarvix.dat is in BBS-DIR\n"
    "(default: the current directory), in place, after a Y/N confirmation. There is no\n"
    "undo, and it must run only once: a second run shifts every file again.\n"
    "\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Before the run, tolvanex-list -l BBS-DIR shows what it would do, and tolvanex-list\n"
    "names the files to back up; see man tolvanex.\n";

[[noreturn]] void PrintAndEnd(std::string_view first, std::string_view second) {
  OutputLine line;
  Append(line, first);
  Append(line, second);
  WriteToOutput(line);
  std::exit(0);
}

}  // namespace

void TakeCommandLine(int argc, char** argv) {
  const char* directory = nullptr;
  bool operands_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (operands_only || argument.empty() || argument[0] != '-' || argument == "-") {
      if (directory != nullptr) EndWithUsageError(kUsage, "more than one BBS-DIR: ", argument);
      directory = argv[i];
    } else if (argument == "--") {
      operands_only = true;
    } else if (argument == "--help") {
      PrintAndEnd(kUsage, kHelp);
    } else if (argument == "--version") {
      PrintAndEnd("tolvanex " TOLVANEX_VERSION "\n", "");
    } else {
      EndWithUsageError(kUsage, "unknown option: ", argument);
    }
  }
  if (directory != nullptr) EnterBbsDirectory(directory, ExplainUnenterableBbsDirectory);
}
