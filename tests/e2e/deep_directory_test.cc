// A BBS in a directory nested deeper than an absolute name can reach (PATH_MAX). The run takes
// its names from the working directory and repairs everything there; the list must name what
// the run opens, relative to that directory. A backup saves every file under its absolute
// path, which a check and a restore find it by: there is none here, and --backup says so and
// leaves no archive. A backup named "." would hold the live files themselves: the check
// refuses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

const std::string kPart(200, 'd');
constexpr int kDepth = 25;  // 25 parts of 201 bytes: past PATH_MAX (4096)

// Makes the nested directories below `root` with mkdirat and openat, one part at a time, as
// no absolute name could reach the deepest one; returns its descriptor.
int MakeDeepDirectory(const std::string& root) {
  int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kDepth && directory >= 0; ++i) {
    if (mkdirat(directory, kPart.c_str(), 0755) != 0) ADD_FAILURE() << std::strerror(errno);
    const int deeper = openat(directory, kPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(directory);
    directory = deeper;
  }
  return directory;
}

void WriteAt(int directory, const char* name, const Bytes& bytes) {
  const int file = openat(directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0) << name << ": " << std::strerror(errno);
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
}

Bytes ReadAt(int directory, const char* name) {
  Bytes bytes;
  const int file = openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (file < 0) return bytes;
  std::uint8_t buffer[256];
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  close(file);
  return bytes;
}

// A shell command run in the deep directory `bbs`: the test enters it by its descriptor, as
// no name reaches it, and its child inherits it.
pty_harness::PlainRunResult InDeepDirectory(int bbs, const std::string& command,
                                            const std::string& input = "") {
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(fchdir(bbs), 0) << std::strerror(errno);
  pty_harness::PlainRunOptions options;
  options.working_directory = ".";
  options.command = {"/bin/sh", "-c", command};
  options.input_bytes = input;
  pty_harness::PlainRunResult result = pty_harness::RunPlain(options);
  EXPECT_EQ(fchdir(here), 0) << std::strerror(errno);
  close(here);
  return result;
}

TEST(DeepDirectory, TheListNamesWhatTheRunOpensAndTheBackupRestoresIt) {
  TempDirectory root;
  const int bbs = MakeDeepDirectory(root.path());
  ASSERT_GE(bbs, 0);
  ASSERT_EQ(mkdirat(bbs, "msgs", 0755), 0);
  ASSERT_EQ(mkdirat(bbs, "msgs/sub", 0755), 0);
  const Bytes abc = EntryBytes({"AAAA", "BBBB", "CCCC"});
  WriteAt(bbs, "tarvix.dat", ConfigRecord(""));
  Bytes list;
  for (const char* base : {"a", "link", "b", "again"}) {
    const Bytes record = BaseRecord({base, "msgs/"});
    list.insert(list.end(), record.begin(), record.end());
  }
  WriteAt(bbs, "mbases.dat", list);
  WriteAt(bbs, "msgs/a.sql", abc);
  WriteAt(bbs, "msgs/sub/c.sql", abc);
  WriteAt(bbs, "msgs/b.sql", abc);
  ASSERT_EQ(symlinkat("sub/c.sql", bbs, "msgs/link.sql"), 0);
  ASSERT_EQ(symlinkat("b.sql", bbs, "msgs/again.sql"), 0);
  const std::string list_command = std::string("'") + kTolvanexListBinary + "'";

  const pty_harness::PlainRunResult preview = InDeepDirectory(bbs, list_command + " -l");
  const pty_harness::PlainRunResult names = InDeepDirectory(bbs, list_command + " -0");
  const pty_harness::PlainRunResult backup =
      InDeepDirectory(bbs, list_command + " --backup " + root.File("backup.tar.gz"));
  const pty_harness::PlainRunResult live = InDeepDirectory(bbs, list_command + " --check .");
  const pty_harness::PlainRunResult run =
      InDeepDirectory(bbs, std::string("'") + kTolvanexBinary + "'", "y");

  EXPECT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.output,
            "base list mbases.dat: 4 records\n"
            "BBS directory: no absolute name (nested too deep); relative names are read from "
            "there\n"
            "record 1: repair msgs/a.sql: 3 slots before, 2 slots after\n"
            "record 2: repair msgs/link.sql -> msgs/sub/c.sql: 3 slots before, 2 slots after\n"
            "record 3: repair msgs/b.sql: 3 slots before, 2 slots after\n"
            "record 4: pass over msgs/again.sql -> msgs/b.sql: the same file as record 3\n"
            "3 to repair, 0 to leave as it is, 0 to skip, 1 to pass over\n");
  EXPECT_TRUE(names.status.ExitedWith(0)) << names.status.Describe() << names.errors;
  EXPECT_EQ(names.output, std::string("msgs/a.sql\0msgs/sub/c.sql\0msgs/b.sql\0", 37));
  EXPECT_TRUE(backup.status.ExitedWith(13)) << backup.status.Describe() << backup.errors;
  EXPECT_EQ(backup.errors,
            "tolvanex-list: msgs/a.sql: no absolute path (the BBS lies deeper than an absolute "
            "name reaches): a backup saves each file under its absolute path\n"
            "tolvanex-list: " +
                root.File("backup.tar.gz") + ": removed again: no backup was made\n");
  EXPECT_FALSE(std::filesystem::exists(root.File("backup.tar.gz")));
  EXPECT_TRUE(live.status.ExitedWith(11)) << live.status.Describe() << live.errors;
  EXPECT_EQ(live.errors,
            "tolvanex-list: .: the BBS directory itself, not a backup of it: give the archive "
            "that tolvanex-list --backup made, or a directory it was unpacked into\n");
  EXPECT_EQ(live.output, "");
  ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  for (const char* name : {"msgs/a.sql", "msgs/sub/c.sql", "msgs/b.sql"}) {
    EXPECT_EQ(ReadAt(bbs, name), EntryBytes({"BBBB", "CCCC"})) << name;
  }

  close(bbs);
}

}  // namespace
}  // namespace tolvanex_test
