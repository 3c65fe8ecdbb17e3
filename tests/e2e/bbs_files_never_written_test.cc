// The two BBS files are only read: a last-read name that reaches tarvix.dat or the base list,
// through a symbolic link, a hard link or another spelling, stops the run at that record before
// it is opened as a last-read file, and the preview shows the same stop beforehand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/preview_against_run.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

// Relative names in a command, such as the backup's archive, resolve inside the fixture directory.
// The test passes an empty command for the repair itself, whose messages begin with "tolvanex:".
pty_harness::PlainRunResult RunIn(const std::string& directory,
                                  const std::vector<std::string>& command) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  // Answers a question if the program asks one, so a run does not wait for a person.
  options.input_bytes = "y";
  options.command = command;
  return pty_harness::RunPlain(options);
}

TEST(BbsFilesNeverWritten, ALastReadNameThatReachesOneStopsRunAndPreviewAtItsRecord) {
  struct Case {
    const char* what;
    std::string target;   // in the BBS directory
    bool symbolic;        // else a hard link
    std::string reached;  // the words naming the BBS file reached
  } const cases[] = {
      {"a symbolic link to the base list", "data/mbases.dat", true,
       "the base list data/mbases.dat"},
      {"a hard link to the base list", "data/mbases.dat", false, "the base list data/mbases.dat"},
      {"a symbolic link to tarvix.dat", "tarvix.dat", true, "the configuration tarvix.dat"},
      {"a hard link to tarvix.dat", "tarvix.dat", false, "the configuration tarvix.dat"},
  };
  // Each case builds its own tree, because the run at its end changes msgs/general.sql for good.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory bbs;
    ASSERT_EQ(mkdir(bbs.File("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(bbs.File("msgs").c_str(), 0755), 0);
    WriteConfig(bbs.File("tarvix.dat"), "data/");
    // Record 2 is the linked one, with a sound base on either side: record 1 shows that work
    // before the stop is kept, record 3 that the walk ends there instead of skipping one record.
    WriteBaseList(bbs.File("data/mbases.dat"),
                  {{"general", "msgs/", 1}, {"a", "msgs/", 1}, {"after", "msgs/", 1}});
    const Bytes general = EntryBytes({"AAAA", "BBBB", "CCCC"});
    const Bytes after = EntryBytes({"XXXX", "YYYY"});
    WriteFileBytes(bbs.File("msgs/general.sql"), general);
    WriteFileBytes(bbs.File("msgs/after.sql"), after);
    // A symbolic link's text is resolved from the directory that holds the link, here msgs/, so
    // "../data/mbases.dat" leads to data/mbases.dat. A hard link stores no text and takes the
    // target's path directly.
    const int linked = c.symbolic
                           ? symlink(("../" + c.target).c_str(), bbs.File("msgs/a.sql").c_str())
                           : link(bbs.File(c.target).c_str(), bbs.File("msgs/a.sql").c_str());
    ASSERT_EQ(linked, 0) << std::strerror(errno);
    const Bytes config = ReadFileBytes(bbs.File("tarvix.dat"));
    const Bytes list = ReadFileBytes(bbs.File("data/mbases.dat"));

    // The three tolvanex-list commands come before the run: afterwards general.sql would no longer
    // have the 3 slots that the preview is expected to count.
    const pty_harness::PlainRunResult preview = RunIn(bbs.path(), {kTolvanexListBinary, "-l"});
    const pty_harness::PlainRunResult paths = RunIn(bbs.path(), {kTolvanexListBinary});
    const pty_harness::PlainRunResult backup =
        RunIn(bbs.path(), {kTolvanexListBinary, "--backup", "sql-backup.tar.gz"});
    // Looked up before the repair starts, so the answer concerns the backup command alone.
    const bool archive_left = access(bbs.File("sql-backup.tar.gz").c_str(), F_OK) == 0;
    const pty_harness::PlainRunResult run = RunIn(bbs.path(), {});

    const std::string stop =
        "msgs/a.sql: base record 2 reaches " + c.reached + ", which a run never writes";
    EXPECT_TRUE(preview.status.ExitedWith(1)) << preview.status.Describe() << preview.errors;
    // Matching the end of the output also proves that no line for record 3 follows the stop.
    EXPECT_TRUE(preview.output.ends_with(
        "record 1: repair msgs/general.sql: 3 slots before, 2 slots after\n"
        "stop: " +
        stop +
        ": a run would end here with status 1\n"
        "  a run repairs 1 file before this stop, and it stays repaired\n"))
        << preview.output;
    EXPECT_EQ(preview.errors, "tolvanex-list: " + stop + "\n");
    EXPECT_TRUE(paths.status.ExitedWith(1)) << paths.status.Describe() << paths.errors;
    EXPECT_EQ(paths.errors, "tolvanex-list: " + stop + "\n");
    EXPECT_TRUE(backup.status.ExitedWith(1)) << backup.status.Describe() << backup.errors;
    EXPECT_EQ(backup.errors, "tolvanex-list: " + stop +
                                 "\ntolvanex-list: sql-backup.tar.gz: removed again: no backup "
                                 "was made\n");
    EXPECT_FALSE(archive_left);

    // The preview and the run agree on the word and the status, at the same record.
    const Preview parsed = ParsePreview(preview.output);
    EXPECT_EQ(parsed.records.size(), 1U);
    // EXPECT_EQ does not end the test on failure, so an empty list must not be indexed.
    EXPECT_EQ(parsed.records.empty() ? 0 : parsed.records[0].record, 1);
    EXPECT_EQ(parsed.stop_name, "msgs/a.sql");
    // The run is held to the status the preview announced. If none was parsed, 0 is expected, and
    // a run that stops with an error fails here.
    EXPECT_TRUE(run.status.ExitedWith(parsed.stop_status.value_or(0)))
        << run.status.Describe() << run.errors;
    EXPECT_TRUE(run.output.ends_with("* Processing last read pointers ...\n")) << run.output;
    EXPECT_EQ(run.errors,
              "tolvanex: The run stopped at base record 2: msgs/a.sql reaches " + c.reached +
                  ", which a run never writes.\n"
                  "tolvanex: 1 last-read file was repaired before it.\n"
                  "tolvanex: Base record 2 and the bases after it are untouched.\n"
                  "tolvanex: Restore the whole backup, then mend base record 2 (its BasePath and "
                  "BaseFileName, or the link its name goes through) so that it names the base's "
                  "own last-read file, and run tolvanex once more.\n"
                  "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\n");

    // A write through msgs/a.sql would show up in whichever of these two files the case links to.
    EXPECT_EQ(ReadFileBytes(bbs.File("tarvix.dat")), config);
    EXPECT_EQ(ReadFileBytes(bbs.File("data/mbases.dat")), list);
    // Exactly one shift: the stop does not undo record 1's repair, and a shift by an earlier
    // listing command would have made it two.
    EXPECT_EQ(ReadFileBytes(bbs.File("msgs/general.sql")), ShiftedOnce(general));
    EXPECT_EQ(ReadFileBytes(bbs.File("msgs/after.sql")), after);
  }
}

}  // namespace
}  // namespace tolvanex_test
