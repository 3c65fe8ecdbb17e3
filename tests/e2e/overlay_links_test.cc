// An overlay file system whose lower layer holds a last-read file under two hard-linked names
// and symbolic links to each of them. An open for writing copies the file of the lower layer up
// for that name alone: the names part. The run must do what the list counted (one file, shifted
// once, through its first name; the other names passed over and never opened for writing), so
// that the backup the list names restores every byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/program_runs.h"
#include "support/pty_harness.h"
#include "support/scratch_mounts.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

TEST(OverlayLinks, TheRunPassesOverWhatTheListCountedOnceAndTheBackupRestoresAll) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root";
  ScratchMounts scratch;
  const std::string lower = scratch.Path("lower");
  const std::string upper = scratch.Path("upper");
  const std::string work = scratch.Path("work");
  const std::string bbs = scratch.Path("merged");
  WriteConfig(lower + "/tarvix.dat", "");
  WriteBaseList(lower + "/mbases.dat", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}});
  const Entries abc = {"AAAA", "BBBB", "CCCC"};
  WriteFileBytes(lower + "/a.sql", EntryBytes({"AAAA", "BBBB", "CCCC"}));
  ASSERT_EQ(link((lower + "/a.sql").c_str(), (lower + "/b.sql").c_str()), 0);
  ASSERT_EQ(symlink("b.sql", (lower + "/c.sql").c_str()), 0);
  // Reached after a.sql was copied up: the copy is the file record 1 shifted.
  ASSERT_EQ(symlink("a.sql", (lower + "/e.sql").c_str()), 0);
  WriteFileBytes(lower + "/d.sql", EntryBytes({"XXXX", "YYYY"}));
  if (const std::string refused = scratch.MountOverlay(lower, upper, work, bbs); !refused.empty()) {
    GTEST_SKIP() << "cannot mount an overlay here: " << refused;
  }
  const std::string list = std::string("'") + kTolvanexListBinary + "'";

  const pty_harness::PlainRunResult preview = Shell(bbs, list + " -l");
  const pty_harness::PlainRunResult backup =
      Shell(bbs, list + " -0 | tar --null -czPf ../backup.tar.gz -T -");
  pty_harness::PlainRunOptions run_options;
  run_options.working_directory = bbs;
  run_options.input_bytes = std::string("y");
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(run_options);

  ASSERT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.output,
            "base list mbases.dat: 5 records\n"
            "BBS directory " + bbs + ": relative names are read from there\n"
            "record 1: repair a.sql: 3 slots before, 2 slots after\n"
            "record 2: pass over b.sql: the same file as record 1\n"
            "record 3: pass over c.sql -> " + bbs + "/b.sql: the same file as record 1\n"
            "record 4: repair d.sql: 2 slots before, 1 slot after\n"
            "record 5: pass over e.sql -> " + bbs + "/a.sql: the same file as record 1\n"
            "2 to repair, 0 to leave as it is, 0 to skip, 3 to pass over\n");
  ASSERT_TRUE(backup.status.ExitedWith(0)) << backup.status.Describe() << backup.errors;
  ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  EXPECT_EQ(ReadEntries(bbs + "/a.sql"), (Entries{"BBBB", "CCCC"}));
  EXPECT_EQ(ReadEntries(bbs + "/b.sql"), abc) << "a name passed over was shifted";
  EXPECT_EQ(ReadEntries(bbs + "/d.sql"), (Entries{"YYYY"}));
  struct stat status;
  ASSERT_EQ(lstat((upper + "/b.sql").c_str(), &status), -1)
      << "b.sql was opened for writing: it was copied up";

  const pty_harness::PlainRunResult restore = Shell(bbs, "tar --overwrite -xzPpf ../backup.tar.gz");
  ASSERT_TRUE(restore.status.ExitedWith(0)) << restore.status.Describe() << restore.errors;
  for (const char* name : {"a.sql", "b.sql", "c.sql"}) {
    EXPECT_EQ(ReadEntries(bbs + "/" + name), abc) << name;
  }
  EXPECT_EQ(ReadEntries(bbs + "/d.sql"), (Entries{"XXXX", "YYYY"}));
}

}  // namespace
}  // namespace tolvanex_test
