// Last-read files marked append-only or immutable (chattr +a, +i) on an ext4 volume: the run's
// open for rewriting is refused with EPERM, root's too, and the base is skipped untouched. The
// preview must say so beforehand, with the mark as its reason, not "repair".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

int Shell(const std::string& command) { return std::system(command.c_str()); }

// An ext4 image mounted through a loop device on `mnt`; on the way out the marks are taken off
// (a marked file would keep the image busy for nothing) and the volume is unmounted.
class Ext4Volume {
 public:
  explicit Ext4Volume(const TempDirectory& root) : mnt_(root.File("mnt")) {
    const std::string image = root.File("ext4.img");
    mounted_ = Shell("mkdir '" + mnt_ + "' && truncate -s 32M '" + image +
                     "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1 && mount -o loop '" +
                     image + "' '" + mnt_ + "' 2>/dev/null") == 0;
  }
  ~Ext4Volume() {
    if (!mounted_) return;
    Shell("mount -o remount,rw '" + mnt_ + "' && chattr -R -a -i '" + mnt_ + "' 2>/dev/null");
    if (Shell("umount '" + mnt_ + "'") != 0) ADD_FAILURE() << "umount " << mnt_;
  }
  Ext4Volume(const Ext4Volume&) = delete;
  Ext4Volume& operator=(const Ext4Volume&) = delete;

  bool mounted() const { return mounted_; }
  // The volume itself read-only, not one mount of it.
  bool RemountReadOnly() { return Shell("mount -o remount,ro '" + mnt_ + "'") == 0; }
  std::string File(const std::string& name) const { return mnt_ + "/" + name; }
  const std::string& path() const { return mnt_; }

 private:
  std::string mnt_;
  bool mounted_ = false;
};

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

TEST(InodeMarks, AppendOnlyAndImmutableFilesAreSkippedAndThePreviewSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
  TempDirectory root;
  Ext4Volume volume(root);
  if (!volume.mounted()) GTEST_SKIP() << "cannot make and mount an ext4 image here";
  WriteConfig(volume.File("tarvix.dat"), "");
  WriteBaseList(volume.File("mbases.dat"), {{"append", ""}, {"frozen", ""}, {"general", ""}});
  for (const char* name : {"append.sql", "frozen.sql", "general.sql"}) {
    WriteFileBytes(volume.File(name), EntryBytes({"AAAA", "BBBB"}));
  }
  ASSERT_EQ(Shell("chattr +a '" + volume.File("append.sql") + "' && chattr +i '" +
                  volume.File("frozen.sql") + "'"),
            0);

  const auto [preview, repair] = PreviewThenRun(volume.path());

  EXPECT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.output,
            "base list mbases.dat: 3 records\n"
            "record 1: skip append.sql: append-only\n"
            "record 2: skip frozen.sql: immutable\n"
            "record 3: repair general.sql: 2 slots before, 1 slot after\n"
            "1 to repair, 0 to leave as it is, 2 to skip (2 not ours), 0 to pass over\n");
  EXPECT_TRUE(repair.status.ExitedWith(0)) << repair.status.Describe() << repair.errors;
  EXPECT_EQ(ReadEntries(volume.File("append.sql")), (Entries{"AAAA", "BBBB"}));
  EXPECT_EQ(ReadEntries(volume.File("frozen.sql")), (Entries{"AAAA", "BBBB"}));
  EXPECT_EQ(ReadEntries(volume.File("general.sql")), (Entries{"BBBB"}));
}

// On a volume that is itself mounted read-only the run's open meets that before the mark: it
// falls back to reading, and the first file with entries to move stops the run with status 6.
TEST(InodeMarks, OnAReadOnlyVolumeTheReadOnlyStopComesFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
  TempDirectory root;
  Ext4Volume volume(root);
  if (!volume.mounted()) GTEST_SKIP() << "cannot make and mount an ext4 image here";
  WriteConfig(volume.File("tarvix.dat"), "");
  WriteBaseList(volume.File("mbases.dat"), {{"one", ""}, {"append", ""}});
  WriteFileBytes(volume.File("one.sql"), EntryBytes({"AAAA"}));
  WriteFileBytes(volume.File("append.sql"), EntryBytes({"AAAA", "BBBB"}));
  ASSERT_EQ(Shell("chattr +a '" + volume.File("one.sql") + "' '" + volume.File("append.sql") +
                  "'"),
            0);
  ASSERT_TRUE(volume.RemountReadOnly());

  const auto [preview, repair] = PreviewThenRun(volume.path());

  EXPECT_TRUE(preview.status.ExitedWith(6)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.output,
            "base list mbases.dat: 2 records\n"
            "record 1: leave as it is one.sql: 1 slot\n"
            "stop: append.sql: invalid file handle (error 6): a run would end here with status "
            "6\n");
  EXPECT_TRUE(repair.status.ExitedWith(6)) << repair.status.Describe() << repair.errors;
  EXPECT_EQ(ReadEntries(volume.File("append.sql")), (Entries{"AAAA", "BBBB"}));
}

}  // namespace
}  // namespace tolvanex_test
