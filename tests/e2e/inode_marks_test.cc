// Last-read files marked append-only or immutable (chattr +a, +i) on an ext4 volume: the run's
// open for rewriting is refused with EPERM, root's too, and the base is skipped untouched. The
// preview must say so beforehand, with the mark as its reason, not "repair", and the check of a
// backup afterwards, which is then not clean.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/scratch_mounts.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

// tolvanex-list -l, then the run answered Y, in `directory`.
std::pair<pty_harness::PlainRunResult, pty_harness::PlainRunResult> PreviewThenRun(
    const std::string& directory) {
  pty_harness::PlainRunOptions list;
  list.working_directory = directory;
  list.command = {kTolvanexListBinary, "-l"};
  pty_harness::PlainRunResult preview = pty_harness::RunPlain(list);
  pty_harness::PlainRunOptions run;
  run.working_directory = directory;
  run.input_bytes = std::string("y");
  return {std::move(preview), pty_harness::RunPlain(run)};
}

// An ext4 image mounted through a loop device, made and removed with the test's scratch mounts.
class InodeMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
    if (const std::string refused = scratch_.MountExt4Image(volume_); !refused.empty()) {
      GTEST_SKIP() << "cannot make and mount an ext4 image here: " << refused;
    }
  }

  ScratchMounts scratch_;
  const std::string volume_ = scratch_.Path("mnt");
};

TEST_F(InodeMarks, AppendOnlyAndImmutableFilesAreSkippedAndThePreviewSaysWhy) {
  WriteConfig(volume_ + "/tarvix.dat", "");
  WriteBaseList(volume_ + "/mbases.dat", {{"append", ""}, {"frozen", ""}, {"general", ""}});
  for (const char* name : {"append.sql", "frozen.sql", "general.sql"}) {
    WriteFileBytes(volume_ + "/" + name, EntryBytes({"AAAA", "BBBB"}));
  }
  ASSERT_EQ(scratch_.MarkInode(volume_ + "/append.sql", FS_APPEND_FL), "");
  ASSERT_EQ(scratch_.MarkInode(volume_ + "/frozen.sql", FS_IMMUTABLE_FL), "");

  const auto [preview, repair] = PreviewThenRun(volume_);

  EXPECT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.output,
            "base list mbases.dat: 3 records\n"
            "BBS directory " +
                volume_ +
                ": relative names are read from there\n"
                "record 1: skip append.sql: append-only\n"
                "record 2: skip frozen.sql: immutable\n"
                "record 3: repair general.sql: 2 slots before, 1 slot after\n"
                "1 to repair, 0 to leave as it is, 2 to skip (2 not ours), 0 to pass over\n");
  EXPECT_TRUE(repair.status.ExitedWith(0)) << repair.status.Describe() << repair.errors;
  EXPECT_EQ(ReadEntries(volume_ + "/append.sql"), (Entries{"AAAA", "BBBB"}));
  EXPECT_EQ(ReadEntries(volume_ + "/frozen.sql"), (Entries{"AAAA", "BBBB"}));
  EXPECT_EQ(ReadEntries(volume_ + "/general.sql"), (Entries{"BBBB"}));

  // The check against a backup of the three, as --backup saves them (the marked files too, as
  // root can read them), names the state of the marked files' bytes, then why a run skips
  // them, and is not clean while they stay unrepaired.
  char volume[PATH_MAX];
  ASSERT_NE(realpath(volume_.c_str(), volume), nullptr);
  TempDirectory backup;
  std::filesystem::create_directories(backup.path() + volume);
  for (const char* name : {"/append.sql", "/frozen.sql", "/general.sql"}) {
    WriteFileBytes(backup.path() + volume + name, EntryBytes({"AAAA", "BBBB"}));
  }
  pty_harness::PlainRunOptions check;
  check.working_directory = volume_;
  check.command = {kTolvanexListBinary, "--check", backup.path()};
  const pty_harness::PlainRunResult checked = pty_harness::RunPlain(check);
  EXPECT_TRUE(checked.status.ExitedWith(10)) << checked.status.Describe() << checked.errors;
  EXPECT_EQ(checked.output,
            "record 1: " + std::string(volume) +
                "/append.sql: as in the backup: skipped by a run: append-only\n" + "record 2: " +
                volume + "/frozen.sql: as in the backup: skipped by a run: immutable\n" +
                "record 3: " + volume + "/general.sql: repaired once\n" +
                "2 as in the backup, 1 repaired once, 0 shifted more than once, 0 interrupted, 0 "
                "changed by several runs, 0 left as it is, 0 partly put back, 0 changed "
                "otherwise, 0 not in the backup; 2 skipped by a run, 0 not in the base list; 0 "
                "gone or unreadable\n"
                "a run skipped files and left them unrepaired: mend what each skipped file's line "
                "names, then run tolvanex --backup " +
                backup.path() +
                " once more: it goes on from each file's state and repairs every file exactly "
                "once\n");
}

// On a volume that is itself mounted read-only the run's open meets that before the mark: it
// falls back to reading, and the first file with entries to move stops the run with status 6.
TEST_F(InodeMarks, OnAReadOnlyVolumeTheReadOnlyStopComesFirst) {
  WriteConfig(volume_ + "/tarvix.dat", "");
  WriteBaseList(volume_ + "/mbases.dat", {{"one", ""}, {"append", ""}});
  WriteFileBytes(volume_ + "/one.sql", EntryBytes({"AAAA"}));
  WriteFileBytes(volume_ + "/append.sql", EntryBytes({"AAAA", "BBBB"}));
  ASSERT_EQ(scratch_.MarkInode(volume_ + "/one.sql", FS_APPEND_FL), "");
  ASSERT_EQ(scratch_.MarkInode(volume_ + "/append.sql", FS_APPEND_FL), "");
  // The volume itself read-only, not one mount of it.
  ASSERT_EQ(scratch_.RemountReadOnly(volume_), "");

  const auto [preview, repair] = PreviewThenRun(volume_);

  EXPECT_TRUE(preview.status.ExitedWith(6)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.output,
            "base list mbases.dat: 2 records\n"
            "BBS directory " +
                volume_ +
                ": relative names are read from there\n"
                "record 1: leave as it is one.sql: 1 slot\n"
                "stop: append.sql: the file system is mounted read-only (invalid file handle, "
                "error 6): a run would end here with status 6\n"
                "  a run changes no file before this stop\n");
  EXPECT_TRUE(repair.status.ExitedWith(6)) << repair.status.Describe() << repair.errors;
  EXPECT_EQ(ReadEntries(volume_ + "/append.sql"), (Entries{"AAAA", "BBBB"}));
}

}  // namespace
}  // namespace tolvanex_test
