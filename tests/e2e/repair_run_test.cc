// The repair stage end to end: the real binary answered "y" through a pipe, in a fixture BBS.
// With standard output a pipe the console writes plain text with LF line ends, so what comes
// after the echoed answer can be compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

// Runs the binary in `directory` with `input` as its whole standard input.
RunResult RunTolvanex(const std::string& directory, const std::string& input) {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(in_pipe[0], 0) < 0 || dup2(out_pipe[1], 1) < 0 || chdir(directory.c_str()) != 0) {
      _exit(120);
    }
    execl(kTolvanexBinary, kTolvanexBinary, static_cast<char*>(nullptr));
    _exit(121);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  RunResult run;
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(in_pipe[1]);
    close(out_pipe[0]);
    return run;
  }
  // The input is far smaller than a pipe's buffer: it is written whole before the child reads.
  if (write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "writing the child's input: " << std::strerror(errno);
  }
  close(in_pipe[1]);
  for (;;) {
    pollfd ready = {out_pipe[0], POLLIN, 0};
    const int polled = poll(&ready, 1, 60'000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      ADD_FAILURE() << "no end of output within 60 s; seen so far: " << run.output;
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out_pipe[0]);
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}

constexpr const char* kEcho = "Run this program? (Y/N): Y\n";
constexpr const char* kHeading = "\n* Processing last read pointers ...\n";

// What the run wrote after echoing the answer; the screen before it is not this stage's.
std::string AfterEcho(const RunResult& run) {
  const std::size_t at = run.output.find(kEcho);
  if (at == std::string::npos) return "<no echo in: " + run.output + ">";
  return run.output.substr(at + std::strlen(kEcho));
}

using Entries = std::vector<std::string>;

// A BBS whose data directory is the run directory itself.
class RepairRun : public ::testing::Test {
 protected:
  std::string Here() const { return bbs_.path() + "/"; }
  std::string File(const char* name) const { return bbs_.File(name); }
  void WriteEntries(const char* name, std::initializer_list<std::string_view> entries) {
    WriteFileBytes(File(name), EntryBytes(entries));
  }
  RunResult RunYes() { return RunTolvanex(bbs_.path(), "y"); }

  TempDirectory bbs_;
};

TEST_F(RepairRun, EmptyBaseListWritesOnlyTheHeading) {
  WriteConfig(File("tarvix.dat"), Here());
  WriteFileBytes(File("mbases.dat"), {});

  const RunResult run = RunYes();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(AfterEcho(run), kHeading);
}

TEST_F(RepairRun, ReadsOnlyWholeRecordsOfTheBaseList) {
  WriteConfig(File("tarvix.dat"), Here());
  WriteBaseList(File("mbases.dat"), {{"first", Here(), 1}, {"second", Here(), 1}},
                Bytes(100, 0xFF));
  WriteEntries("first.sql", {"AAAA", "BBBB", "CCCC", "DDDD"});
  WriteEntries("second.sql", {"1111", "2222"});

  const RunResult run = RunYes();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(AfterEcho(run), kHeading);
  EXPECT_EQ(ReadEntries(File("first.sql")), (Entries{"BBBB", "CCCC", "DDDD"}));
  EXPECT_EQ(ReadEntries(File("second.sql")), (Entries{"2222"}));
}

TEST_F(RepairRun, EveryNonZeroFormatIsSquish) {
  WriteConfig(File("tarvix.dat"), Here());
  WriteBaseList(File("mbases.dat"), {{"fmt0", Here(), 0},
                                     {"fmt1", Here(), 1},
                                     {"fmt2", Here(), 2},
                                     {"fmt255", Here(), 255}});
  for (const char* name : {"fmt0.sql", "fmt1.sql", "fmt2.sql", "fmt255.sql"}) {
    WriteEntries(name, {"AAAA", "BBBB", "CCCC"});
  }

  const RunResult run = RunYes();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(AfterEcho(run), kHeading);
  EXPECT_EQ(ReadEntries(File("fmt0.sql")), (Entries{"AAAA", "BBBB", "CCCC"}));
  for (const char* name : {"fmt1.sql", "fmt2.sql", "fmt255.sql"}) {
    EXPECT_EQ(ReadEntries(File(name)), (Entries{"BBBB", "CCCC"})) << name;
  }
}

TEST_F(RepairRun, UnopenableLastReadFilesAreSkippedWithoutAWord) {
  WriteConfig(File("tarvix.dat"), Here());
  // Bases in a directory of their own, so the name joins BasePath and BaseFileName.
  const std::string msgs = File("msgs") + "/";
  ASSERT_EQ(mkdir(msgs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((msgs + "folder.sql").c_str(), 0755), 0);
  WriteBaseList(File("mbases.dat"), {{"missing", msgs, 1},
                                     {"folder", msgs, 1},
                                     {"general", msgs, 1},
                                     {"general", msgs, 1}});  // named twice: shifted twice
  WriteFileBytes(msgs + "general.sql", EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));

  const RunResult run = RunYes();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(AfterEcho(run), kHeading);
  EXPECT_EQ(ReadEntries(msgs + "general.sql"), (Entries{"CCCC", "DDDD"}));
  struct stat info;
  EXPECT_NE(stat((msgs + "missing.sql").c_str(), &info), 0) << "no file is ever created";
  EXPECT_TRUE(stat((msgs + "folder.sql").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

TEST_F(RepairRun, MissingOrDirectoryConfigurationEndsWithStatus1) {
  for (const bool as_directory : {false, true}) {
    TempDirectory bbs;
    if (as_directory) {
      ASSERT_EQ(mkdir(bbs.File("tarvix.dat").c_str(), 0755), 0);
    }
    // A base list that would be found, to show that nothing goes on after the message.
    WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
    WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));

    const RunResult run = RunTolvanex(bbs.path(), "y");

    SCOPED_TRACE(as_directory ? "tarvix.dat is a directory" : "no tarvix.dat");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(AfterEcho(run), "ERROR: Unable to read TARVIX.DAT\n");
    EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (Entries{"AAAA", "BBBB"}));
  }
}

TEST_F(RepairRun, ShortConfigurationEndsThroughTheErrorStopWithStatus100) {
  WriteBaseList(File("mbases.dat"), {{"general", Here(), 1}});
  WriteEntries("general.sql", {"AAAA", "BBBB"});
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1859}}) {
    Bytes config = ConfigRecord(Here());
    config.resize(size);
    WriteFileBytes(File("tarvix.dat"), config);

    const RunResult run = RunYes();

    SCOPED_TRACE("tarvix.dat of " + std::to_string(size) + " bytes");
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(AfterEcho(run).rfind("Runtime error 100 at 0x", 0), 0u) << AfterEcho(run);
    EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"AAAA", "BBBB"}));
  }
}

TEST_F(RepairRun, OnlyTheFirstConfigurationRecordCounts) {
  Bytes config = ConfigRecord(Here());
  const Bytes second = ConfigRecord("/nonexistent/");
  config.insert(config.end(), second.begin(), second.end());
  config.push_back('x');
  WriteFileBytes(File("tarvix.dat"), config);
  WriteBaseList(File("mbases.dat"), {{"general", Here(), 1}});
  WriteEntries("general.sql", {"AAAA", "BBBB"});

  const RunResult run = RunYes();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(AfterEcho(run), kHeading);
  EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"BBBB"}));
}

TEST_F(RepairRun, DataPathIsJoinedToTheListNameAsWritten) {
  struct Case {
    std::string what;
    std::string data_path;
    std::string list_file;  // where the base list must be for the run to find it
  };
  const std::string dir = bbs_.path();
  // Fills the name to 250 characters, so that "mbases.dat" is cut to "mbase".
  const std::string long_stem(250 - dir.size() - 1, 'd');
  const Case cases[] = {
      {"no trailing separator", dir + "/data", dir + "/datambases.dat"},
      {"empty: the working directory", "", dir + "/mbases.dat"},
      {"cut at 255", dir + "/" + long_stem, dir + "/" + long_stem + "mbase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig(File("tarvix.dat"), c.data_path);
    WriteBaseList(c.list_file, {{"general", Here(), 1}});
    WriteEntries("general.sql", {"AAAA", "BBBB"});

    const RunResult run = RunYes();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterEcho(run), kHeading);
    EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"BBBB"}));
    ASSERT_EQ(unlink(c.list_file.c_str()), 0);
  }
}

TEST_F(RepairRun, MissingBaseListEndsWithStatus1) {
  WriteConfig(File("tarvix.dat"), Here() + "nowhere/");
  WriteBaseList(File("mbases.dat"), {{"general", Here(), 1}});  // not where DataPath points
  WriteEntries("general.sql", {"AAAA", "BBBB"});

  const RunResult run = RunYes();

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(AfterEcho(run), "ERROR: Unable to read MBASES.DAT\n");
  EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"AAAA", "BBBB"}));
}

}  // namespace
}  // namespace tolvanex_test
