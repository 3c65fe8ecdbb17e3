// Removing a private directory whatever it holds: a tree far deeper than the descriptors the
// process may have open, directories left without write or read permission, links that must
// not be followed out of it; and one thing that cannot go (a mount point) is reported, with
// everything else removed.
#include "platform/private_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/bbs_fixture.h"

namespace {

using tolvanex_test::TempDirectory;

// `depth` directories one inside the other below `root`, each holding a file, made one part at
// a time; `mode` for each.
void MakeNested(const std::string& root, int depth, mode_t mode) {
  int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  for (int i = 0; i < depth; ++i) {
    const int file = openat(directory, "x.sql", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << std::strerror(errno);
    close(file);
    ASSERT_EQ(mkdirat(directory, "d", 0700), 0) << std::strerror(errno);
    const int below = openat(directory, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(below, 0);
    fchmod(directory, mode);
    close(directory);
    directory = below;
  }
  fchmod(directory, mode);
  close(directory);
}

// The soft limit on open descriptors, lowered for the scope.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t most) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = most;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_ = {};
};

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

TEST(PrivateDirectory, GoesWhateverItsDepthAndModesWithFewDescriptors) {
  const struct {
    const char* label;
    int depth;
    mode_t mode;
  } cases[] = {
      {"1500 levels", 1500, 0700},
      {"1500 levels, none writable", 1500, 0555},
      {"200 levels, none readable or writable", 200, 0111},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDirectory parent;
    const std::string tree = parent.File("tolvanex-check.test");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    MakeNested(tree, c.depth, c.mode);
    ASSERT_FALSE(HasFatalFailure());
    int error = -1;
    {
      const DescriptorLimit limit(64);
      error = RemoveDirectoryTree(tree.c_str());
    }
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_FALSE(Exists(tree)) << "left behind";
  }
}

TEST(PrivateDirectory, FollowsNoLinkOutOfTheTree) {
  TempDirectory parent;
  TempDirectory outside;
  ASSERT_TRUE(outside.WriteFile("live.sql", "live"));
  const std::string tree = parent.File("tolvanex-check.test");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/a").c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (tree + "/a/out").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("live.sql").c_str(), (tree + "/live.sql").c_str()), 0);

  EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), 0);
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(outside.File("live.sql")));
}

// A mount point deep in the tree stays (with the directories above it, and the mounted volume
// as it is: the removal never enters another volume) and is reported; all else goes.
TEST(PrivateDirectory, ReportsWhatCannotGoAndRemovesTheRest) {
  TempDirectory parent;
  const std::string tree = parent.File("tolvanex-check.test");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  MakeNested(tree, 5, 0700);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mkdir((tree + "/other").c_str(), 0700), 0);
  ASSERT_TRUE(parent.WriteFile("tolvanex-check.test/other/y.sql", "y"));
  const std::string mount_point = tree + "/d/d/d";
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const bool written = parent.WriteFile("tolvanex-check.test/d/d/d/z.sql", "z");
  const int error = RemoveDirectoryTree(tree.c_str());
  const bool untouched = Exists(mount_point + "/z.sql");
  umount(mount_point.c_str());

  EXPECT_EQ(error, EBUSY) << std::strerror(error);
  EXPECT_TRUE(Exists(mount_point));
  EXPECT_FALSE(Exists(tree + "/other")) << "what could go was left";
  EXPECT_FALSE(Exists(tree + "/x.sql"));
  EXPECT_TRUE(written && untouched) << "the mounted volume was entered";
  EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), 0);
}

}  // namespace
