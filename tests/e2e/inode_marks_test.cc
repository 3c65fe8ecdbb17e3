// Last-read files marked append-only or immutable (chattr +a, +i) on an ext4 volume: the run's
// open for rewriting is refused with EPERM, root's too, and the base is skipped untouched. The
// preview must say so beforehand, with the mark as its reason, not "repair".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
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
    Shell("chattr -R -a -i '" + mnt_ + "' 2>/dev/null");
    if (Shell("umount '" + mnt_ + "'") != 0) ADD_FAILURE() << "umount " << mnt_;
  }
  Ext4Volume(const Ext4Volume&) = delete;
  Ext4Volume& operator=(const Ext4Volume&) = delete;

  bool mounted() const { return mounted_; }
  std::string File(const std::string& name) const { return mnt_ + "/" + name; }
  const std::string& path() const { return mnt_; }

 private:
  std::string mnt_;
  bool mounted_ = false;
};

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

  pty_harness::PlainRunOptions list;
  list.working_directory = volume.path();
  list.command = {kTolvanexListBinary, "-l"};
  const pty_harness::PlainRunResult preview = pty_harness::RunPlain(list);
  pty_harness::PlainRunOptions run;
  run.working_directory = volume.path();
  run.input_bytes = std::string("y");
  const pty_harness::PlainRunResult repair = pty_harness::RunPlain(run);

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

}  // namespace
}  // namespace tolvanex_test
