/*
 * Turns the command line into a ListOptions before any file is touched. A getopt_long loop records
 * each option as it is met, the operand left over becomes the directory, and checks on the
 * finished struct then turn away combinations that have no meaning together. Every refusal goes
 * through UsageError, which does not return, so a caller that gets a struct back may rely on its
 * options fitting together. The parsing state is getopt's own globals (optopt, optarg, optind),
 * which the helpers read directly, so they are only valid right after the getopt_long call that
 * set them.
 */
#include "list/list_options.h"

#include <getopt.h>

#include <string_view>

#include "platform/program_output.h"
#include "platform/run_end.h"

namespace {

// Shared by two paths: each usage error carries it, and --help prints it ahead of kHelpText, which
// therefore does not repeat it.
constexpr std::string_view kUsage =
    "usage: tolvanex-list [-0] [BBS-DIR]\n"
    "       tolvanex-list -l [BBS-DIR]\n"
    "       tolvanex-list --backup FILE [BBS-DIR]\n"
    "       tolvanex-list --check BACKUP [BBS-DIR]\n"
    "       tolvanex-list --restore FILE [-n] [--force] [BBS-DIR]\n";

constexpr std::string_view kHelpText =
    "Shows what tolvanex, started in BBS-DIR (default: the current directory), would\n"
    "touch, changing nothing; saves exactly those files, checks such a backup, and\n"
    "puts it back.\n"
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
    "               runs, left as it is, partly put back by a restore cut short,\n"
    "               changed otherwise, or not in the backup; and each file a run\n"
    "               would skip as not its own to rewrite; then the counts and a\n"
    "               verdict. Status 0 only for \"the backup holds every file as it\n"
    "               is now\" and \"every file repaired exactly once\"; 10 for any\n"
    "               other verdict, 11 for a backup that cannot be read\n"
    "  --restore FILE\n"
    "               puts back the files of FILE, a backup that --backup made, in\n"
    "               place: a file in a run's state is put back, one as in the\n"
    "               backup left; a file changed otherwise, gone, or not a regular\n"
    "               file reached through no symbolic link refuses the whole\n"
    "               restore (status 14), and nothing is written. One line per\n"
    "               file, the counts, then \"every file is as in the backup\"\n"
    "               (status 0). A stop part-way (status 15) names the files put\n"
    "               back; the same command, run again, finishes the restore\n"
    "  -n, --dry-run\n"
    "               with --restore: what it would do, writing nothing\n"
    "  --force      with --restore: puts back files changed otherwise too\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Options come before BBS-DIR, and -- ends them. FILE and BACKUP are named from\n"
    "the directory tolvanex-list starts in.\n"
    "\n"
    "A backup of exactly the files a run changes, its check, and its restore:\n"
    "  tolvanex-list --backup sql-backup.tar.gz\n"
    "  tolvanex-list --check sql-backup.tar.gz\n"
    "  tolvanex-list --restore sql-backup.tar.gz\n"
    "and, on a machine without tolvanex-list, the way back by tar alone:\n"
    "  tar --overwrite -xzPpmf sql-backup.tar.gz\n";

// The long options' codes, out of the range of the short ones.
enum LongOption : int {
  // Must stay the lowest of these codes: RefuseOption takes any optopt below it for a short
  // option's character. 0x100 is one more than the largest unsigned char.
  kCheck = 0x100,
  kBackup,
  kRestore,
  kForce,
  kHelp,
  kVersion,
};

// --dry-run returns 'n', so it shares the case of -n in the switch. getopt_long also accepts an
// unambiguous beginning, such as --res for --restore, so a new name here can make a shortened one
// ambiguous. The row of nulls ends the table.
constexpr option kLongOptions[] = {
    {"check", required_argument, nullptr, kCheck},
    {"backup", required_argument, nullptr, kBackup},
    {"restore", required_argument, nullptr, kRestore},
    {"dry-run", no_argument, nullptr, 'n'},
    {"force", no_argument, nullptr, kForce},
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
  // The text is built from optopt because argv[optind - 1] need not be the right word inside a
  // cluster: for -lx, getopt can refuse x before it has moved past that argument. The complaint
  // then names -x.
  if (optopt > 0 && optopt < kCheck) {
    const char option_text[] = {'-', static_cast<char>(optopt)};
    // The array has no terminating NUL, so its length of 2 goes along with it.
    UsageError("unknown option: ", {option_text, sizeof option_text});
  }
  // For --force=1, optopt is kForce (0x103) and optind is already past the word, so the message
  // shows --force=1 as typed. An unknown long option leaves optopt at 0 and falls to the last
  // line.
  if (optopt >= kCheck) UsageError("option takes no argument: ", argv[optind - 1]);
  UsageError("unknown option: ", argv[optind - 1]);
}

// With the leading ':' in the option string, optopt holds the code of the option that lacks its
// argument. Only three options require one, so what is neither --backup nor --restore is --check.
[[noreturn]] void RefuseMissingArgument() {
  if (optopt == kBackup) UsageError("--backup needs a FILE", "");
  if (optopt == kRestore) UsageError("--restore needs a FILE", "");
  UsageError("--check needs a BACKUP", "");
}

// An option that names one archive may be given once, and not as an empty name ("--backup="),
// which no file can have.
void TakeOnce(const char*& taken, const char* option_words, const char* empty_words) {
  // A null pointer means not given yet, which holds because an empty argument is refused before it
  // is stored. For --backup=a --backup=b the complaint names b.
  if (taken != nullptr) UsageError(option_words, optarg);
  if (*optarg == '\0') UsageError(empty_words, "");
  // optarg points into argv, so nothing is copied and the name stays valid until the program ends.
  taken = optarg;
}

}  // namespace

ListOptions TakeListCommandLine(int argc, char** argv) {
  ListOptions options;
  opterr = 0;
  // "+": the options end at the first operand, as POSIX has it, and no environment variable
  // (POSIXLY_CORRECT) changes that. ":": a missing argument is told from an unknown option.
  for (;;) {
    const int taken = getopt_long(argc, argv, "+:0ln", kLongOptions, nullptr);
    if (taken == -1) break;
    switch (taken) {
      case '0': options.nul = true; break;
      case 'l': options.preview = true; break;
      case 'n': options.dry_run = true; break;
      case kForce: options.force = true; break;
      case kCheck:
        TakeOnce(options.check, "more than one --check: ", "--check needs a BACKUP");
        break;
      case kBackup:
        TakeOnce(options.backup, "more than one --backup: ", "--backup needs a FILE");
        break;
      case kRestore:
        TakeOnce(options.restore, "more than one --restore: ", "--restore needs a FILE");
        break;
      case kHelp:
        // Acts as soon as it is met: --help before a bad option still prints and ends with status
        // 0, while a bad option before --help is refused first.
        WriteText(kUsage);
        WriteText(kHelpText);
        EndRun(0);
      case kVersion: WriteText("tolvanex-list " TOLVANEX_VERSION "\n"); EndRun(0);
      case ':': RefuseMissingArgument();
      default: RefuseOption(argv);
    }
  }
  // optind now stands at the first operand, past any "--". An option written after BBS-DIR counts
  // as a second operand: "dir -l" is refused with "more than one BBS-DIR: -l".
  if (optind < argc) options.directory = argv[optind];
  if (optind + 1 < argc) UsageError("more than one BBS-DIR: ", argv[optind + 1]);
  // Combinations are judged only after the loop, so the order in which the options were given
  // makes no difference.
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
  if (options.restore != nullptr &&
      (options.check != nullptr || options.backup != nullptr || options.nul || options.preview)) {
    UsageError("--restore goes with none of --check, --backup, -0 and -l", "");
  }
  // With both flags and no --restore, the complaint names -n alone. Together with --restore, both
  // are accepted.
  if (options.restore == nullptr && (options.dry_run || options.force)) {
    UsageError(options.dry_run ? "-n (--dry-run) goes with --restore alone"
                               : "--force goes with --restore alone",
               "");
  }
  // At most one of preview, nul, check, backup and restore is set here, and main relies on that
  // when it tests them one after another.
  return options;
}
