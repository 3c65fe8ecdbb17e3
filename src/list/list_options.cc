#include "list/list_options.h"

#include <getopt.h>

#include <string_view>

#include "platform/program_output.h"
#include "platform/run_end.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tolvanex-list [-0] [BBS-DIR]\n"
    "       tolvanex-list -l [BBS-DIR]\n"
    "       tolvanex-list --backup FILE [BBS-DIR]\n"
    "       tolvanex-list --check BACKUP [BBS-DIR]\n";

constexpr std::string_view kHelpText =
    "Shows what tolvanex, started in BBS-DIR (default: the current directory), would\n"
    "touch, changing nothing; saves exactly those files, and checks such a backup.\n"
    "\n"
    "  (no option)  every last-read file a run would open to repair, once, in the\n"
    "               base list's order, as an absolute path with symbolic links\n"
    "               resolved, one a line\n"
    "  -0           the same, each path ended by a NUL byte instead of a line end\n"
    "  -l           a preview for a person: one line per Squish base record, then\n"
    "               the counts\n"
    "  --backup FILE\n"
    "               saves those files in FILE, a new gzip tar archive (never one\n"
    "               that is there: status 12), checks it against the files, and says\n"
    "               \"saved N files in FILE\"; on any failure it removes FILE again\n"
    "               (status 13, or the status of a stop the list meets)\n"
    "  --check BACKUP\n"
    "               each file a run would touch against its copy in BACKUP (such an\n"
    "               archive, or a directory it was unpacked into): as in the backup,\n"
    "               repaired once, shifted N times, interrupted, changed by several\n"
    "               runs, left as it is, changed otherwise, or not in the backup; and\n"
    "               each file a run would skip as not its own to rewrite; then the\n"
    "               counts and a verdict. Status 0 only for \"the backup holds every\n"
    "               file as it is now\" and \"every file repaired exactly once\"; 10 for\n"
    "               any other verdict, 11 for a backup that cannot be read\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Options come before BBS-DIR, and -- ends them. FILE and BACKUP are named from\n"
    "the directory tolvanex-list starts in.\n"
    "\n"
    "A backup of exactly the files a run changes, its check, and its restore:\n"
    "  tolvanex-list --backup sql-backup.tar.gz\n"
    "  tolvanex-list --check sql-backup.tar.gz\n"
    "  tar --overwrite -xzPpmf sql-backup.tar.gz\n";

// The long options' codes, out of the range of the short ones.
enum LongOption : int {
  kCheck = 0x100,
  kBackup,
  kHelp,
  kVersion,
};

constexpr option kLongOptions[] = {
    {"check", required_argument, nullptr, kCheck},
    {"backup", required_argument, nullptr, kBackup},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

void WriteText(std::string_view text) {
  OutputLine line;
  Append(line, text);
  WriteToOutput(line);
}

[[noreturn]] void UsageError(std::string_view complaint, std::string_view argument) {
  EndWithUsageError(kUsage, complaint, argument);
}

// getopt's own messages are off; the refused option as the command line gave it. getopt
// names a long option it knows in optopt when it was given an argument it does not take.
[[noreturn]] void RefuseOption(char** argv) {
  if (optopt > 0 && optopt < kCheck) {
    const char option_text[] = {'-', static_cast<char>(optopt)};
    UsageError("unknown option: ", {option_text, sizeof option_text});
  }
  if (optopt >= kCheck) UsageError("option takes no argument: ", argv[optind - 1]);
  UsageError("unknown option: ", argv[optind - 1]);
}

[[noreturn]] void RefuseMissingArgument() {
  if (optopt == kBackup) UsageError("--backup needs a FILE", "");
  UsageError("--check needs a BACKUP", "");
}

// An option that names one archive may be given once, and not as an empty name ("--backup="),
// which no file can have.
void TakeOnce(const char*& taken, const char* option_words, const char* empty_words) {
  if (taken != nullptr) UsageError(option_words, optarg);
  if (*optarg == '\0') UsageError(empty_words, "");
  taken = optarg;
}

}  // namespace

ListOptions TakeListCommandLine(int argc, char** argv) {
  ListOptions options;
  opterr = 0;
  // "+": the options end at the first operand, as POSIX has it, and no environment variable
  // (POSIXLY_CORRECT) changes that. ":": a missing argument is told from an unknown option.
  for (;;) {
    const int taken = getopt_long(argc, argv, "+:0l", kLongOptions, nullptr);
    if (taken == -1) break;
    switch (taken) {
      case '0': options.nul = true; break;
      case 'l': options.preview = true; break;
      case kCheck:
        TakeOnce(options.check, "more than one --check: ", "--check needs a BACKUP");
        break;
      case kBackup:
        TakeOnce(options.backup, "more than one --backup: ", "--backup needs a FILE");
        break;
      case kHelp:
        WriteText(kUsage);
        WriteText(kHelpText);
        EndRun(0);
      case kVersion: WriteText("tolvanex-list " TOLVANEX_VERSION "\n"); EndRun(0);
      case ':': RefuseMissingArgument();
      default: RefuseOption(argv);
    }
  }
  if (optind < argc) options.directory = argv[optind];
  if (optind + 1 < argc) UsageError("more than one BBS-DIR: ", argv[optind + 1]);
  if (options.nul && options.preview) UsageError("-0 and -l do not go together", "");
  if (options.check != nullptr && options.backup != nullptr) {
    UsageError("--check and --backup do not go together", "");
  }
  if (options.check != nullptr && (options.nul || options.preview)) {
    UsageError("--check goes with neither -0 nor -l", "");
  }
  if (options.backup != nullptr && (options.nul || options.preview)) {
    UsageError("--backup goes with neither -0 nor -l", "");
  }
  return options;
}
