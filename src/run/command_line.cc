#include "run/command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <string_view>

#include "bbsdata/bbs_directory.h"
#include "lastread/backup_guard.h"
#include "lastread/opening_stop_words.h"
#include "platform/program_output.h"
#include "platform/resolved_path.h"
#include "platform/working_directory.h"

namespace {

constexpr std::string_view kUsage = "usage: tolvanex [--backup FILE] [BBS-DIR]\n";

constexpr std::string_view kHelpText =
    "Repairs the Squish last-read files of the Tarvix BBS whose tarvix.dat is in\n"
    "BBS-DIR (default: the current directory), in place, after a Y/N confirmation.\n"
    "There is no undo, and it must run only once: a second run shifts every file\n"
    "again.\n"
    "\n"
    "  --backup FILE  the run answers to the backup FILE: where FILE is not there,\n"
    "                 it is made first, as tolvanex-list --backup makes it; where\n"
    "                 it is, each file is repaired, left, or finished by its state\n"
    "                 against FILE, and any other state stops the run unchanged.\n"
    "                 The same command, again, after a stop or a kill, or in two\n"
    "                 terminals, repairs every file exactly once. Statuses: 0 every\n"
    "                 file repaired exactly once, 11 FILE unreadable, 12 FILE's\n"
    "                 name taken meanwhile, 13 no backup made, 14 files skipped, 15\n"
    "                 a file in a state no run goes on from, or not repaired\n"
    "                 exactly once at the end (restore FILE first)\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Options come before BBS-DIR, and -- ends them.\n"
    "\n"
    "The safe routine, with the BBS stopped, as the owner of its files, in the\n"
    "directory that holds tarvix.dat:\n"
    "  tolvanex-list -l                           what a run would do\n"
    "  tolvanex --backup sql-backup.tar.gz        the backup, then the repair\n"
    "  tolvanex-list --check sql-backup.tar.gz    \"every file repaired exactly once\"\n"
    "  tolvanex-list --restore sql-backup.tar.gz  the undo, where it is needed\n"
    "See man tolvanex and man tolvanex-list.\n";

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
  kBackup,
};

constexpr option kLongOptions[] = {
    {"backup", required_argument, nullptr, kBackup},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// getopt's own messages are off; the refused option as the command line gave it. getopt
// names a long option it knows in optopt when it was given an argument it does not take.
[[noreturn]] void RefuseOption(char** argv) {
  if (optopt == kBackup) EndWithUsageError(kUsage, "no FILE after ", argv[optind - 1]);
  if (optopt > 0 && optopt < kHelp) {
    const char option_text[] = {'-', static_cast<char>(optopt)};
    EndWithUsageError(kUsage, "unknown option: ", {option_text, sizeof option_text});
  }
  if (optopt >= kHelp) EndWithUsageError(kUsage, "option takes no argument: ", argv[optind - 1]);
  EndWithUsageError(kUsage, "unknown option: ", argv[optind - 1]);
}

}  // namespace

// FILE as given names it from the directory the run starts in; once BBS-DIR is entered, a
// relative name would name another. It is made absolute then.
char backup_name[kResolvedPathRoom];

const char* BackupNamedFromHere(const char* file) {
  if (file[0] == '/') return file;
  char here[kResolvedPathRoom];
  if (!CurrentDirectory(here)) {
    EndWithUsageError(kUsage,
                      "give FILE by its absolute name, as the directory it is named from "
                      "cannot be named: ",
                      file);
  }
  OutputLine name;
  Append(name, std::string_view(here));
  if (name.length == 0 || name.text[name.length - 1] != '/') Append(name, "/");
  Append(name, std::string_view(file));
  if (name.length >= sizeof backup_name) EndWithUsageError(kUsage, "FILE too long: ", file);
  for (std::size_t i = 0; i < name.length; ++i) backup_name[i] = name.text[i];
  backup_name[name.length] = '\0';
  return backup_name;
}

void TakeCommandLine(int argc, char** argv) {
  opterr = 0;
  const char* backup = nullptr;
  // "+": the options end at the first operand, as POSIX has it, and no environment variable
  // (POSIXLY_CORRECT) changes that: the program reads none.
  for (;;) {
    const int taken = getopt_long(argc, argv, "+", kLongOptions, nullptr);
    if (taken == -1) break;
    switch (taken) {
      case kHelp: PrintAndEnd(kUsage, kHelpText);
      case kVersion: PrintAndEnd("tolvanex " TOLVANEX_VERSION "\n", "");
      case kBackup:
        if (backup != nullptr) EndWithUsageError(kUsage, "more than one --backup: ", optarg);
        if (optarg[0] == '\0') EndWithUsageError(kUsage, "an empty FILE after ", "--backup");
        backup = optarg;
        break;
      default: RefuseOption(argv);
    }
  }
  if (optind + 1 < argc) EndWithUsageError(kUsage, "more than one BBS-DIR: ", argv[optind + 1]);
  if (backup != nullptr) GuardRunWith(optind < argc ? BackupNamedFromHere(backup) : backup);
  if (optind < argc) EnterBbsDirectory(argv[optind], ExplainUnenterableBbsDirectory);
}
