// Opening a regular file beneath a directory without following any link: what is opened,
// what is simply not there, and what is refused, for each shape of path. (With openat2 where
// the kernel has it; under qemu-user, which lacks it, the same table runs one part at a time.)
#include "platform/open_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/read_only_file.h"
#include "support/bbs_fixture.h"

namespace {

using tolvanex_test::TempDirectory;

struct Case {
  std::string path;
  BeneathRefusal refusal;  // kNone: opened, with the bytes "copy"
};

TEST(OpenBeneath, OpensOnlyRegularFilesReachedWithoutLinksOrClimbing) {
  TempDirectory root;
  TempDirectory outside;
  ASSERT_TRUE(outside.WriteFile("live.sql", "live"));
  ASSERT_EQ(mkdir(root.File("a").c_str(), 0755), 0);
  ASSERT_TRUE(root.WriteFile("a/copy.sql", "copy"));
  ASSERT_TRUE(root.WriteFile("file", "not a directory"));
  ASSERT_EQ(mkfifo(root.File("a/pipe.sql").c_str(), 0644), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), root.File("out").c_str()), 0);
  ASSERT_EQ(symlink("a", root.File("inside").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("live.sql").c_str(), root.File("a/live.sql").c_str()), 0);
  ASSERT_EQ(symlink("copy.sql", root.File("a/again.sql").c_str()), 0);
  const Case cases[] = {
      {"a/copy.sql", BeneathRefusal::kNone},
      {"/a/copy.sql", BeneathRefusal::kNone},  // as tar stores it: the leading '/' goes
      {"./a/copy.sql", BeneathRefusal::kNone},
      {"a/./copy.sql", BeneathRefusal::kNone},
      {"a//copy.sql", BeneathRefusal::kNone},
      {"a/missing.sql", BeneathRefusal::kNotThere},
      {"missing/copy.sql", BeneathRefusal::kNotThere},
      {"file/copy.sql", BeneathRefusal::kNotThere},
      {"", BeneathRefusal::kNotThere},
      {"out/live.sql", BeneathRefusal::kThroughLink},
      {"inside/copy.sql", BeneathRefusal::kThroughLink},  // a link, even one that stays inside
      {"a/live.sql", BeneathRefusal::kThroughLink},
      {"a/again.sql", BeneathRefusal::kThroughLink},
      {"a/../a/copy.sql", BeneathRefusal::kParentPart},
      {"../" + std::string(root.path().substr(1)) + "/a/copy.sql", BeneathRefusal::kParentPart},
      {"a/pipe.sql", BeneathRefusal::kNotRegular},
      {"a", BeneathRefusal::kNotRegular},
  };
  const int directory = open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.path + "\"");
    const BeneathFile file = OpenBeneath(directory, c.path.c_str());
    EXPECT_EQ(file.refusal, c.refusal);
    EXPECT_EQ(file.error, kIoNone);
    if (c.refusal != BeneathRefusal::kNone) {
      EXPECT_EQ(file.descriptor, -1);
      continue;
    }
    ASSERT_GE(file.descriptor, 0);
    EXPECT_EQ(file.size, 4);
    char bytes[8] = {};
    EXPECT_EQ(pread(file.descriptor, bytes, sizeof bytes, 0), 4);
    EXPECT_STREQ(bytes, "copy");
    close(file.descriptor);
  }
  close(directory);
}

// The live file itself is told from a copy by its device and inode, not by its name.
TEST(SameFile, TellsTheFileItselfFromACopy) {
  TempDirectory directory;
  ASSERT_TRUE(directory.WriteFile("live.sql", "live"));
  ASSERT_TRUE(directory.WriteFile("copy.sql", "live"));
  ASSERT_EQ(link(directory.File("live.sql").c_str(), directory.File("hard.sql").c_str()), 0);
  const int live = open(directory.File("live.sql").c_str(), O_RDONLY | O_CLOEXEC);
  const int copy = open(directory.File("copy.sql").c_str(), O_RDONLY | O_CLOEXEC);
  const int hard = open(directory.File("hard.sql").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_TRUE(SameFile(live, hard));
  EXPECT_FALSE(SameFile(live, copy));
  EXPECT_FALSE(SameFile(live, -1));
  close(live);
  close(copy);
  close(hard);
}

}  // namespace

namespace {

// With standard input closed, the lowest free descriptor is 0: neither open may hand it out,
// since the streams' text would then land in the file.
TEST(OpenBeneath, KeepsItsDescriptorsAboveTheStandardStreams) {
  TempDirectory root;
  ASSERT_TRUE(root.WriteFile("copy.sql", "copy"));
  const int directory = open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const int saved_input = dup(0);
  ASSERT_GE(saved_input, 0);
  close(0);
  const BeneathFile beneath = OpenBeneath(directory, "copy.sql");
  const int beneath_descriptor = beneath.descriptor;
  if (beneath_descriptor >= 0) close(beneath_descriptor);
  ReadOnlyFile read_only;
  const IoError error = OpenToRead(directory, "copy.sql", true, read_only);
  const int read_only_descriptor = read_only.descriptor;
  CloseReadOnly(read_only);
  dup2(saved_input, 0);
  close(saved_input);
  close(directory);

  EXPECT_GT(beneath_descriptor, 2);
  EXPECT_EQ(error, kIoNone);
  EXPECT_GT(read_only_descriptor, 2);
}

}  // namespace
