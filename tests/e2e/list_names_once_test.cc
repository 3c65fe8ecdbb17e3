// tolvanex-list names each file a run works on exactly once, whatever leads to it (hard links,
// symbolic links, a second spelling, a base named again), and names no other: its output is
// the files the run changed and the 0/1-slot ones the run opened for writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/preview_against_run.h"
#include "support/program_runs.h"
#include "support/random_bbs.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {
namespace {

// The list, the preview and the run on the BBS in `bbs`; every disagreement, one a line.
std::string ListAgainstRun(const std::string& bbs, const std::vector<std::string>& roots) {
  const Snapshot before = Take(roots);
  const pty_harness::PlainRunResult list = RunList(bbs, {"-0"});
  const pty_harness::PlainRunResult preview = RunList(bbs, {"-l"});
  TempDirectory logs;
  const std::string open_log = logs.File("run.opens");
  const RunOutcome run = RunAnsweringYes(bbs, OpenLogEnvironment(open_log));
  const Snapshot after = Take(roots);
  const std::set<std::string> opened =
      OpenedByRun(PreloadEntersTheRun(), open_log, bbs, ParsePreview(preview.output));
  std::string disagreements = ListDisagreements(list.output, bbs, bbs, before, after, opened);
  if (!list.status.ExitedWith(0) || run.status != 0) {
    disagreements += "  the list ended with " + list.status.Describe() + ", the run with " +
                     std::to_string(run.status) + "\n";
  }
  if (disagreements.empty()) return "";
  return disagreements + "the list:\n" + pty_harness::Visible(list.output) + "\nthe preview:\n" +
         preview.output;
}

TEST(ListNamesEachFileOnce, ThroughLinksSpellingsAndRepeatedRecords) {
  TempDirectory bbs;
  TempDirectory elsewhere;
  const std::string msg = bbs.File("msg");
  ASSERT_EQ(mkdir(msg.c_str(), 0755), 0);
  WriteConfig(bbs.File("tarvix.dat"), "");
  const Bytes three = EntryBytes({"AAAA", "BBBB", "CCCC"});
  WriteFileBytes(msg + "/general.sql", three);
  ASSERT_EQ(link((msg + "/general.sql").c_str(), (msg + "/hard.sql").c_str()), 0);
  ASSERT_EQ(symlink("general.sql", (msg + "/soft.sql").c_str()), 0);
  WriteFileBytes(elsewhere.File("far.real"), three);
  ASSERT_EQ(symlink(elsewhere.File("far.real").c_str(), (msg + "/far.sql").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.File("far.real").c_str(), (msg + "/far2.sql").c_str()), 0);
  WriteFileBytes(msg + "/single.sql", EntryBytes({"SSSS"}));
  WriteFileBytes(msg + "/empty.sql", {});
  WriteBaseList(bbs.File("mbases.dat"), {{"general", "msg/", 1},
                                         {"hard", "msg/", 1},
                                         {"soft", "msg/", 1},
                                         {"general", "msg/./", 1},
                                         {"far", "msg/", 1},
                                         {"single", "msg/", 1},
                                         {"far2", "msg/", 1},
                                         {"single", "msg/", 1},
                                         {"empty", "msg/", 1},
                                         {"missing", "msg/", 1},
                                         {"general", "msg/", 1}});

  const std::string disagreements = ListAgainstRun(bbs.path(), {bbs.path(), elsewhere.path()});
  EXPECT_TRUE(disagreements.empty()) << disagreements;
  // The run itself, as the once-per-file rule wants it.
  EXPECT_EQ(ReadEntries(msg + "/general.sql"), (std::vector<std::string>{"BBBB", "CCCC"}));
  EXPECT_EQ(ReadEntries(elsewhere.File("far.real")), (std::vector<std::string>{"BBBB", "CCCC"}));
}

TEST(ListNamesEachFileOnce, OnRandomTrees) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDirectory bbs;
    TempDirectory elsewhere;
    MakeRandomBbs(seed, bbs.path(), elsewhere.path(), {.hard_link_always = true});
    const std::string disagreements = ListAgainstRun(bbs.path(), {bbs.path(), elsewhere.path()});
    EXPECT_TRUE(disagreements.empty()) << disagreements;
  }
}

}  // namespace
}  // namespace tolvanex_test
