// tolvanex-list: what a run of tolvanex started in BBS-DIR would touch, found by the repair's
// own walk of the BBS in a mode that opens nothing for writing.
#include <cstring>
#include <string_view>

#include "bbsdata/base_list.h"
#include "bbsdata/bbs_directory.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "list/check_backup.h"
#include "list/list_check.h"
#include "list/list_paths.h"
#include "list/list_preview.h"
#include "list/list_stops.h"
#include "platform/program_output.h"
#include "platform/run_end.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tolvanex-list [-0] [BBS-DIR]\n"
    "       tolvanex-list -l [BBS-DIR]\n"
    "       tolvanex-list --check BACKUP [BBS-DIR]\n";

constexpr std::string_view kHelp =
    "Shows what tolvanex, started in BBS-DIR (default: the current directory), would touch,\n"
    "changing nothing.\n"
    "\n"
    "  (no option)  every last-read file a run would open to repair, once, in the base list's\n"
    "               order, as an absolute path with symbolic links resolved, one a line\n"
    "  -0           the same, each path ended by a NUL byte instead of a line end\n"
    "  -l           a preview for a person: one line per Squish base record, then the counts\n"
    "  --check BACKUP\n"
    "               each file a run would touch against its copy in BACKUP (the archive below,\n"
    "               or a directory it was unpacked into): as in the backup, repaired once,\n"
    "               shifted N times, interrupted, changed by several runs, left as it is,\n"
    "               changed otherwise, or not in the backup; and each file a run would skip\n"
    "               as not its own to rewrite; then the counts and a verdict. Status 0 only\n"
    "               for \"the backup holds every file as it is now\" and \"every file repaired\n"
    "               exactly once\"; 10 for any other verdict, 11 for a backup that cannot be\n"
    "               read\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "A backup of exactly the files a run changes, its check, and its restore:\n"
    "  tolvanex-list -0 >sql-files && tar --null -czPf sql-backup.tar.gz -T sql-files &&\n"
    "    echo \"saved $(tr -cd '\\0' <sql-files | wc -c) files in sql-backup.tar.gz\"\n"
    "  tolvanex-list --check sql-backup.tar.gz\n"
    "  tar --overwrite -xzPpmf sql-backup.tar.gz\n";

void WriteText(std::string_view text) {
  OutputLine line;
  Append(line, text);
  WriteToOutput(line);
}

[[noreturn]] void UsageError(std::string_view complaint, std::string_view argument) {
  EndWithUsageError(kUsage, complaint, argument);
}

struct Options {
  bool preview = false;
  const char* backup = nullptr;  // --check
  char terminator = '\n';
  const char* directory = nullptr;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool nul = false;
  bool operands_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (operands_only || argument.empty() || argument[0] != '-' || argument == "-") {
      if (options.directory != nullptr) UsageError("more than one BBS-DIR: ", argument);
      options.directory = argv[i];
    } else if (argument == "--") {
      operands_only = true;
    } else if (argument == "--help") {
      WriteText(kUsage);
      WriteText(kHelp);
      EndRun(0);
    } else if (argument == "--version") {
      WriteText("tolvanex-list " TOLVANEX_VERSION "\n");
      EndRun(0);
    } else if (argument == "-0") {
      nul = true;
    } else if (argument == "-l") {
      options.preview = true;
    } else if (argument == "--check") {
      // The next argument is the backup, whatever it looks like.
      if (i + 1 == argc) UsageError("--check needs a BACKUP", "");
      options.backup = argv[++i];
    } else {
      UsageError("unknown option: ", argument);
    }
  }
  if (nul && options.preview) UsageError("-0 and -l do not go together", "");
  if (options.backup != nullptr && (nul || options.preview)) {
    UsageError("--check goes with neither -0 nor -l", "");
  }
  if (nul) options.terminator = '\0';
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  NameProgramInMessages("tolvanex-list");
  const Options options = ParseOptions(argc, argv);
  ReportStopsOfTheList(options.preview);
  // Named from where the program started, so before BBS-DIR is entered.
  if (options.backup != nullptr) OpenBackup(options.backup);
  if (options.directory != nullptr) EnterBbsDirectory(options.directory);

  SquishBaseWalk walk;
  walk.mode = WalkMode::kLook;
  walk.bbs_file_unopenable = ReportUnopenableBbsFile;
  walk.base_list_unlockable = ReportUnlockableBaseList;
  walk.bbs_file_reached = ReportBbsFileReached;
  walk.last_read_unlockable = ReportUnlockableLastRead;
  PreviewCounts counts;
  CheckCounts checked;
  if (options.backup != nullptr) {
    walk.context = &checked;
    walk.list_opened = [](void*, RecordFile&) {};
    walk.last_read_file = CheckLastReadFile;
  } else if (options.preview) {
    walk.context = &counts;
    walk.list_opened = PreviewBaseList;
    walk.base_directory_unguarded = NoteUnguardedDirectory;
    walk.last_read_file = PreviewLastReadFile;
  } else {
    walk.context = const_cast<char*>(&options.terminator);
    walk.list_opened = [](void*, RecordFile&) {};
    walk.last_read_file = ListOpenedFile;
  }
  WalkBaseList(ReadBaseListName(walk), walk);
  if (options.backup != nullptr) EndRun(CheckVerdict(checked));
  if (options.preview) PreviewTotals(counts);
  EndRun(0);
}
