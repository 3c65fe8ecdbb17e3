// What the run does with files it may read but not write: permissions an ordinary user lacks,
// and a file system mounted read-only. Root passes every permission check, so as root the
// permission cases run the binary as the unprivileged user 65534.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/scratch_mounts.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

constexpr uid_t kUnprivileged = 65534;
constexpr const char* kEcho = "Run this program? (Y/N): Y\n";
constexpr const char* kHeading = "\n* Processing last read pointers ...\n";

using Entries = std::vector<std::string>;

enum class As { kOrdinaryUser, kThisUser };

// Runs the product in `directory` with "y" as its standard input and standard output a pipe.
// As an ordinary user: when the tests run as root, the child gives up root for user and group
// 65534 before it starts the product.
pty_harness::PlainRunResult RunYes(const std::string& directory, As as) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input_bytes = std::string("y");  // g++ 12 -O3 -Wrestrict: no bare literal
  if (as == As::kOrdinaryUser && geteuid() == 0) options.user = kUnprivileged;
  pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
  // 125 to 127: the child failed before the product started.
  EXPECT_LT(run.status.code, 120) << "the child could not start the product as user 65534: "
                                  << run.status.Describe() << " " << run.errors;
  return run;
}

// tolvanex-list with one option, or none for "".
pty_harness::PlainRunResult RunList(const std::string& directory, const std::string& option) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.command = {kTolvanexListBinary};
  if (!option.empty()) options.command.push_back(option);
  return pty_harness::RunPlain(options);
}

std::string AfterEcho(const std::string& output) {
  const std::size_t at = output.find(kEcho);
  if (at == std::string::npos) return "<no echo in: " + pty_harness::Visible(output) + ">";
  return output.substr(at + std::strlen(kEcho));
}

void SetMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

// A BBS in a temporary directory that the unprivileged user can reach and, except where a
// test takes the right away, read and write.
class Permissions : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMode(bbs_.path(), 0755);
    WriteConfig(File("tarvix.dat"), bbs_.path() + "/");
    WriteBaseList(File("mbases.dat"),
                  {{"locked", bbs_.path() + "/", 1}, {"general", bbs_.path() + "/", 1}});
    WriteFileBytes(File("locked.sql"), EntryBytes({"AAAA", "BBBB", "CCCC"}));
    WriteFileBytes(File("general.sql"), EntryBytes({"AAAA", "BBBB", "CCCC"}));
    for (const char* name : {"tarvix.dat", "mbases.dat", "locked.sql", "general.sql"}) {
      SetMode(File(name), 0666);
    }
  }
  std::string File(const char* name) const { return bbs_.File(name); }

  TempDirectory bbs_;
};

TEST_F(Permissions, BbsFileThatMayBeReadButNotWrittenCannotBeOpened) {
  struct Case {
    const char* file;
    const char* message;
  };
  for (const Case& c : {Case{"tarvix.dat", "ERROR: Unable to read TARVIX.DAT\n"},
                        Case{"mbases.dat", "ERROR: Unable to read MBASES.DAT\n"}}) {
    SCOPED_TRACE(c.file);
    SetMode(File(c.file), 0444);

    const pty_harness::PlainRunResult run = RunYes(bbs_.path(), As::kOrdinaryUser);

    EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.Describe() << " " << run.errors;
    EXPECT_EQ(AfterEcho(run.output), c.message);
    EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"AAAA", "BBBB", "CCCC"}));
    SetMode(File(c.file), 0666);
  }
}

TEST_F(Permissions, LastReadFileThatMayNotBeWrittenIsSkipped) {
  SetMode(File("locked.sql"), 0444);

  const pty_harness::PlainRunResult run = RunYes(bbs_.path(), As::kOrdinaryUser);

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << " " << run.errors;
  EXPECT_EQ(AfterEcho(run.output), kHeading);
  EXPECT_EQ(ReadEntries(File("locked.sql")), (Entries{"AAAA", "BBBB", "CCCC"}));
  EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"BBBB", "CCCC"}));
}

TEST(ReadOnlyFileSystem, RecordsAreReadAndTheFirstWriteStopsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchMounts scratch;
  const std::string volume = scratch.Path("ro");
  if (const std::string refused = scratch.MountTmpfs(volume); !refused.empty()) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << refused;
  }

  // Two BBSes on the volume: one whose files need no write, one with a file to shift.
  const std::string quiet = volume + "/quiet";
  const std::string busy = volume + "/busy";
  for (const std::string& root : {quiet, busy}) ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  WriteConfig(quiet + "/tarvix.dat", quiet + "/");
  WriteBaseList(quiet + "/mbases.dat",
                {{"empty", quiet + "/", 1}, {"single", quiet + "/", 1}, {"piece", quiet + "/", 1}});
  const Bytes single = EntryBytes({"SSSS"});
  const Bytes piece = BytesOf("SSSSxyz");  // one entry and a trailing piece
  WriteFileBytes(quiet + "/empty.sql", {});
  WriteFileBytes(quiet + "/single.sql", single);
  WriteFileBytes(quiet + "/piece.sql", piece);
  WriteConfig(busy + "/tarvix.dat", busy + "/");
  WriteBaseList(busy + "/mbases.dat", {{"single", busy + "/", 1}, {"pair", busy + "/", 1}});
  const Bytes pair = EntryBytes({"AAAA", "BBBB"});
  WriteFileBytes(busy + "/single.sql", single);
  WriteFileBytes(busy + "/pair.sql", pair);
  ASSERT_EQ(scratch.RemountReadOnly(volume), "");

  const pty_harness::PlainRunResult quiet_run = RunYes(quiet, As::kThisUser);
  const pty_harness::PlainRunResult busy_run = RunYes(busy, As::kThisUser);

  EXPECT_TRUE(quiet_run.status.ExitedWith(0)) << quiet_run.status.Describe();
  EXPECT_EQ(AfterEcho(quiet_run.output), kHeading);
  EXPECT_EQ(ReadFileBytes(quiet + "/empty.sql"), Bytes{});
  EXPECT_EQ(ReadFileBytes(quiet + "/single.sql"), single);
  EXPECT_EQ(ReadFileBytes(quiet + "/piece.sql"), piece);

  EXPECT_TRUE(busy_run.status.ExitedWith(6)) << busy_run.status.Describe();
  const std::string after = AfterEcho(busy_run.output);
  EXPECT_EQ(after.rfind(std::string(kHeading) + "Runtime error 6 at 0x", 0), 0u)
      << pty_harness::Visible(after);
  EXPECT_EQ(ReadFileBytes(busy + "/pair.sql"), pair);

  // The preview and the list foresee both: nothing to change is left as it is, and the first
  // file with entries to move is where the run stops, with its status.
  const pty_harness::PlainRunResult quiet_preview = RunList(quiet, "-l");
  EXPECT_TRUE(quiet_preview.status.ExitedWith(0)) << quiet_preview.status.Describe();
  EXPECT_TRUE(
      quiet_preview.output.ends_with("0 to repair, 3 to leave as it is, 0 to skip, "
                                     "0 to pass over\n"))
      << quiet_preview.output;
  const pty_harness::PlainRunResult busy_preview = RunList(busy, "-l");
  EXPECT_TRUE(busy_preview.status.ExitedWith(6)) << busy_preview.status.Describe();
  EXPECT_EQ(busy_preview.output, "base list " + busy +
                                     "/mbases.dat: 2 records\n"
                                     "BBS directory " +
                                     busy +
                                     ": relative names are read from "
                                     "there\n"
                                     "record 1: leave as it is " +
                                     busy +
                                     "/single.sql: 1 slot\n"
                                     "stop: " +
                                     busy +
                                     "/pair.sql: the file system is mounted "
                                     "read-only (invalid file handle, error 6): a run would end "
                                     "here with status 6\n"
                                     "  a run changes no file before this stop\n");
  const pty_harness::PlainRunResult busy_list = RunList(busy, "");
  EXPECT_TRUE(busy_list.status.ExitedWith(6)) << busy_list.status.Describe();
  // The one-slot file there is read, never written, and could not be restored: not named.
  EXPECT_EQ(busy_list.output, "");
  EXPECT_EQ(busy_list.errors,
            "tolvanex-list: " + busy +
                "/pair.sql: the file system is mounted read-only (invalid file handle, error 6)\n");
}

}  // namespace
}  // namespace tolvanex_test
