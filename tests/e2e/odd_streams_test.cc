// Standard streams in the odd forms a sysop's shell or a script can hand over: input that has
// ended or is closed, output to a file, into a pipe nobody reads any more, into a device that
// refuses every write, or closed. The run must end as the console's rules say, and a repair
// answered Y must still be whole and right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

const std::string kPrompt = "Run this program? (Y/N): ";
const std::string kHeading = "\n* Processing last read pointers ...\n";

// A BBS of a base to repair, one of a single entry and one of another format.
struct OddStreamsBbs {
  TempDirectory directory;
  Bytes config;
  Bytes base_list;
  OddStreamsBbs() {
    const std::string root = directory.path() + "/";
    WriteConfig(directory.File("tarvix.dat"), root);
    WriteBaseList(directory.File("mbases.dat"),
                  {{"general", root, 1}, {"single", root, 1}, {"netmail", root, 0}});
    WriteFileBytes(directory.File("general.sql"), EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));
    WriteFileBytes(directory.File("single.sql"), EntryBytes({"SSSS"}));
    WriteFileBytes(directory.File("netmail.sql"), EntryBytes({"NNNN", "MMMM"}));
    config = ReadFileBytes(directory.File("tarvix.dat"));
    base_list = ReadFileBytes(directory.File("mbases.dat"));
  }
  // Screen text that went to a BBS file opened on a standard stream's number shows here.
  void ExpectBbsFilesUnwritten() const {
    EXPECT_EQ(ReadFileBytes(directory.File("tarvix.dat")), config);
    EXPECT_EQ(ReadFileBytes(directory.File("mbases.dat")), base_list);
  }
  std::vector<std::string> Entries(const std::string& name) const {
    return ReadEntries(directory.File(name));
  }
  void ExpectUntouched() const {
    ExpectBbsFilesUnwritten();
    EXPECT_EQ(Entries("general.sql"), (std::vector<std::string>{"AAAA", "BBBB", "CCCC", "DDDD"}));
    EXPECT_EQ(Entries("single.sql"), (std::vector<std::string>{"SSSS"}));
    EXPECT_EQ(Entries("netmail.sql"), (std::vector<std::string>{"NNNN", "MMMM"}));
  }
  void ExpectRepaired() const {
    ExpectBbsFilesUnwritten();
    EXPECT_EQ(Entries("general.sql"), (std::vector<std::string>{"BBBB", "CCCC", "DDDD"}));
    EXPECT_EQ(Entries("single.sql"), (std::vector<std::string>{"SSSS"}));
    EXPECT_EQ(Entries("netmail.sql"), (std::vector<std::string>{"NNNN", "MMMM"}));
  }
};

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum class Output { kReaderGone, kDevFull, kClosed };

// Runs the product answering "y" through a pipe, with standard output as `output` says and
// standard error collected. The child starts with SIGPIPE at its default action, so a write
// into the dead pipe would kill it unless the product itself guards against that.
struct OutputRun {
  pty_harness::ExitStatus status;
  std::string errors;
};

OutputRun RunWithOutput(const std::string& directory, Output output) {
  OutputRun run;
  int input_pipe[2];
  int error_pipe[2];
  int output_pipe[2] = {-1, -1};
  if (pipe2(input_pipe, O_CLOEXEC) != 0 || pipe2(error_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  int output_descriptor = -1;
  if (output == Output::kReaderGone) {
    if (pipe2(output_pipe, O_CLOEXEC) != 0) return run;
    close(output_pipe[0]);  // the reader is gone before the first write
    output_descriptor = output_pipe[1];
  } else if (output == Output::kDevFull) {
    output_descriptor = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (output_descriptor < 0) {
      ADD_FAILURE() << "/dev/full: " << std::strerror(errno);
      return run;
    }
  }
  const std::vector<std::string> command = pty_harness::ProductCommand();
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(input_pipe[0], 0);
    if (output_descriptor >= 0) {
      dup2(output_descriptor, 1);
    } else {
      close(1);
    }
    dup2(error_pipe[1], 2);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(input_pipe[0]);
  close(error_pipe[1]);
  if (output_descriptor >= 0) close(output_descriptor);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(input_pipe[1]);
    close(error_pipe[0]);
    return run;
  }
  if (write(input_pipe[1], "y", 1) != 1) ADD_FAILURE() << "write: " << std::strerror(errno);
  close(input_pipe[1]);

  const long long deadline = NowMs() + pty_harness::kDefaultWaitMs;
  for (;;) {
    const long long left = deadline - NowMs();
    pollfd errors = {error_pipe[0], POLLIN, 0};
    const int ready = left > 0 ? poll(&errors, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ADD_FAILURE() << "the run did not end in time";
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t got = read(error_pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.errors.append(buffer, static_cast<std::size_t>(got));
  }
  close(error_pipe[0]);
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  run.status.ended = true;
  run.status.exited = WIFEXITED(wait_status);
  run.status.code = run.status.exited ? WEXITSTATUS(wait_status) : -1;
  run.status.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return run;
}

// Input that gives no answer: the run takes it as N, touches nothing and ends well.
TEST(OddStreams, InputAtItsEndOrClosedAnswersNo) {
  for (const pty_harness::PlainInput input :
       {pty_harness::PlainInput::kDevNull, pty_harness::PlainInput::kClosed}) {
    SCOPED_TRACE(input == pty_harness::PlainInput::kDevNull ? "/dev/null" : "closed");
    OddStreamsBbs bbs;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.directory.path();
    options.input = input;
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe();
    EXPECT_TRUE(run.output.ends_with(kPrompt + "N\n")) << pty_harness::Visible(run.output);
    EXPECT_EQ(run.errors, "");
    bbs.ExpectUntouched();
  }
}

// Written to a file, the screen is plain text: no escape sequences, LF line ends.
TEST(OddStreams, OutputToAFileIsPlainTextAndTheRepairIsWhole) {
  OddStreamsBbs bbs;
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.directory.path();
  options.input_bytes = "y";
  options.output = pty_harness::PlainOutput::kFile;
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe();
  EXPECT_EQ(run.output,
            "TOLVANEX : Fixes Tarvix BBS's Squish Last Read pointers\n"
            "         : For Tarvix BBS v1.07.3\n"
            "\n"
            "NOTE: THIS PROGRAM SHOULD ONLY BE RAN ONCE!\n"
            "\n" +
                kPrompt + "Y\n" + kHeading)
      << pty_harness::Visible(run.output);
  EXPECT_EQ(run.errors, "");
  bbs.ExpectRepaired();
}

// Output nobody can take: the writes are dropped, the run is not cut short by SIGPIPE, and
// the repair is done as if the screen were there.
TEST(OddStreams, RefusedOutputIsDroppedAndTheRepairIsWhole) {
  const struct {
    const char* label;
    Output output;
  } cases[] = {
      {"pipe whose reader has closed", Output::kReaderGone},
      {"/dev/full", Output::kDevFull},
      {"closed", Output::kClosed},
  };
  for (const auto& odd : cases) {
    SCOPED_TRACE(odd.label);
    OddStreamsBbs bbs;
    const OutputRun run = RunWithOutput(bbs.directory.path(), odd.output);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe();
    EXPECT_EQ(run.errors, "");
    bbs.ExpectRepaired();
  }
}

}  // namespace
}  // namespace tolvanex_test
