// tolvanex-list: what a run of tolvanex started in BBS-DIR would touch, found by the repair's
// own walk of the BBS in a mode that opens nothing for writing; a backup of those files, its
// check, and its restore.
#include "bbsdata/base_list.h"
#include "bbsdata/bbs_directory.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "list/check_backup.h"
#include "list/list_backup.h"
#include "list/list_check.h"
#include "list/list_options.h"
#include "list/list_paths.h"
#include "list/list_preview.h"
#include "list/list_stops.h"
#include "list/restore_backup.h"
#include "platform/program_output.h"
#include "platform/run_end.h"

int main(int argc, char** argv) {
  NameProgramInMessages("tolvanex-list");
  const ListOptions options = TakeListCommandLine(argc, argv);
  // The check says where a run would stop as the preview does, and goes on.
  ReportStopsOfTheList(options.preview || options.check != nullptr);
  // FILE and BACKUP are named from where the program started, so before BBS-DIR is entered.
  if (options.backup != nullptr) MakeBackup(options.backup, options.directory);
  if (options.restore != nullptr) {
    RestoreBackup({options.restore, options.directory, options.dry_run, options.force});
  }
  if (options.check != nullptr) OpenBackup(options.check);
  if (options.directory != nullptr) EnterBbsDirectory(options.directory);
  if (options.check != nullptr) RefuseTheBbsDirectoryAsBackup();

  if (options.check != nullptr) {
    CheckRun run;
    run.backup_name = options.check;
    run.bbs_directory = options.directory;
    const SquishBaseWalk walk = CheckingWalk(run);
    WalkBaseList(ReadBaseListName(walk), walk);
    FinishCheck(run);
  }

  SquishBaseWalk walk = LookingWalk();
  PreviewCounts counts;
  ListedPaths listed;
  if (options.nul) listed.terminator = '\0';
  if (options.preview) {
    walk.context = &counts;
    walk.list_opened = PreviewBaseList;
    walk.base_directory_unguarded = NoteUnguardedDirectory;
    walk.other_format_base = CountOtherFormatBase;
    walk.last_read_file = PreviewLastReadFile;
    CountRepairsBeforeAStop(&counts.repair);
  } else {
    walk.context = &listed;
    walk.list_opened = [](void*, RecordFile&) {};
    walk.last_read_file = ListOpenedFile;
  }
  WalkBaseList(ReadBaseListName(walk), walk);
  if (options.preview) PreviewTotals(counts);
  EndRun(0);
}
