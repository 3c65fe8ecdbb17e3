// Runs the real tolvanex binary as a separate process, either in a pseudo-terminal with the
// test acting as the terminal (PtyRun), or with plain redirected standard streams (RunPlain).
//
// The command comes from ProductCommand(): TOLVANEX_TEST_BINARY, when set, replaces the built
// binary, and TOLVANEX_TEST_WRAPPER, when set, is a space-separated prefix put in front of it,
// so the same tests can run the binary under a checker:
//   TOLVANEX_TEST_WRAPPER="valgrind --error-exitcode=99 -q" ./tolvanex_e2e_tests
//
// Every wait polls with a limit (kDefaultWaitMs unless given); nothing sleeps blindly. A
// typical terminal session:
//
//   pty_harness::PtyRun run(directory.path(), {25, 80});
//   ASSERT_TRUE(run.Start());
//   ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
//   ASSERT_TRUE(run.WaitFor("(Y/N): ")) << run.Transcript();
//   run.Send("n");
//   const pty_harness::ExitStatus status = run.WaitForExit();
//   EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pty_harness {

// Generous: the machine is shared, and the binary may run under valgrind.
inline constexpr int kDefaultWaitMs = 20000;
// How often an end or a state of the child is looked at while waiting for it.
inline constexpr int kLookIntervalMs = 10;

// The argument vector that runs the product (see the head of this file).
std::vector<std::string> ProductCommand();

// The product binary alone, without the wrapper: what addr2line reads.
std::string ProductBinary();

// Whether the programs are built for another processor than the x86-64 host's (a cross build's
// tests), so that the host's own programs cannot take the tests' preload.
bool BuiltForAnotherProcessor();

// Whether the programs run under qemu-user on an x86-64 host (a cross build's tests, i386 ones
// where the kernel runs no 32-bit programs).
bool ProgramsRunEmulated();

// The text without the note qemu-user writes when the program it runs ends by a signal that
// dumps core ("qemu: uncaught target signal 6 (Aborted) - core dumped"), which is the
// emulator's, not the program's. Unchanged where the programs run natively.
std::string WithoutEmulatorNotes(const std::string& text);

// Bytes with control characters and bytes above 0x7E written as \e, \r, \n, \xNN; "\\" for a
// backslash. For failure messages.
std::string Visible(std::string_view bytes);

// How a child process ended.
struct ExitStatus {
  bool ended = false;  // false: it did not end within the limit and was killed
  bool exited = false;
  int code = -1;   // the exit status, when exited
  int signal = 0;  // the terminating signal, when not exited

  bool ExitedWith(int expected_code) const { return ended && exited && code == expected_code; }
  bool KilledBy(int expected_signal) const { return ended && !exited && signal == expected_signal; }
  std::string Describe() const;  // "exit 0", "signal 15", "did not end"
};

// Whether two sets of a terminal's modes are the same: flags, control characters and speeds.
bool SameModes(const termios& a, const termios& b);

struct WindowSize {
  unsigned short rows = 25;
  unsigned short columns = 80;  // {0, 0}: the terminal reports no size at all
};

// The product in a pseudo-terminal. The parent keeps the slave side open all the time, so the
// slave's modes can be read (and set) before the child starts and after it has ended.
class PtyRun {
 public:
  PtyRun(std::string working_directory, WindowSize size);
  ~PtyRun();  // kills a child that is still running
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // The slave's modes, as the child sees them when it starts or as it left them.
  termios SlaveModes() const;
  // Changes the slave's modes; meant for before Start (e.g. no output post-processing, so
  // the child's line ends arrive exactly as written).
  void SetSlaveModes(const termios& modes);

  // Starts the command (ProductCommand() unless another is given) with the slave as its
  // controlling terminal and standard streams, in the working directory, with default signal
  // dispositions. False if the pseudo-terminal could not be made or the fork failed.
  bool Start();
  bool Start(const std::vector<std::string>& command);
  // Before Start: the child's standard output goes into a pipe instead of the terminal, as
  // in `tolvanex | tee log`; standard input and error stay the terminal. What it writes there
  // collects in PipedOutput().
  void SendOutputToPipe() { output_to_pipe_ = true; }
  pid_t ChildPid() const { return child_; }

  // Waits until `needle` appears in the output after the end of the previous match (or the
  // start). On success the next search starts behind this match.
  bool WaitFor(std::string_view needle, int limit_ms = kDefaultWaitMs);

  // Sends bytes as if typed; one write.
  void Send(std::string_view bytes);

  // Waits for ESC[6n and answers ESC[row;columnR in one write.
  bool AnswerCursorQuery(int row, int column);
  // The same answer torn in two writes: the second is sent only after the child has read
  // the first (seen in /proc/PID/io), so the child surely meets a partial answer.
  bool AnswerCursorQueryTorn(int row, int column);

  // Sends bytes and waits until the child has read at least that many bytes more, looking
  // every `look_interval_ms` (the delay between the read and its notice).
  bool SendAndWaitUntilRead(std::string_view bytes, int limit_ms = kDefaultWaitMs,
                            int look_interval_ms = kLookIntervalMs);

  // Waits until the child has read every byte sent so far and blocks in poll with no time
  // limit (seen in /proc/PID/syscall): it has dealt with those bytes (a lone Esc included,
  // whose short wait for more is over) and waits for the next key. Sending one key after
  // each such wait types the keys one by one, as a person would. False at once when the
  // child has ended.
  bool WaitUntilWaitingForKey(int limit_ms = kDefaultWaitMs);

  void SendSignal(int signal_number);

  // Collects output until the child ends (killed with SIGKILL after the limit), then every
  // byte it left in the terminal.
  ExitStatus WaitForExit(int limit_ms = kDefaultWaitMs);

  // Every byte the child has written so far.
  const std::string& Output() const { return output_; }
  // Every byte the child has written into the pipe of SendOutputToPipe so far.
  const std::string& PipedOutput() const { return piped_output_; }
  // Output() after the first occurrence of `marker` (empty if it does not occur).
  std::string OutputAfter(std::string_view marker) const;
  // Output() made visible, for failure messages.
  std::string Transcript() const;

 private:
  // Reads what is there, waiting up to `wait_ms` for the first byte. False at end of file.
  bool Pump(int wait_ms);
  void DrainPipe();
  // Reaps the child if it has ended, and collects what it left; true once it has.
  bool Ended();
  long long ChildBytesRead() const;  // -1 when unknown
  // True once the child has read as many bytes as were sent since the last confirmation.
  bool AllSentBytesRead();

  std::string working_directory_;
  WindowSize size_;
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  std::string output_;
  bool output_to_pipe_ = false;
  int pipe_ = -1;  // the reading end of the child's standard output, when piped
  std::string piped_output_;
  std::size_t search_from_ = 0;
  long long unconfirmed_sent_ = 0;  // bytes sent that the child may not have read yet
  long long read_baseline_ = -1;    // the child's byte count read before those were sent
};

// Runs the product (or another command) with plain standard streams: no terminal anywhere.
// The child gets a session of its own, default signal dispositions and no blocked signal (so
// a write into a pipe nobody reads would kill it unless the product guards against that),
// and the working directory. Standard error always goes to a pipe that is collected.
//
//   pty_harness::PlainRunOptions options;
//   options.working_directory = bbs.path();
//   options.input_bytes = "y";
//   const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
//   EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
//
// A child that cannot be set up exits with a status the product never uses: 124 the limit of
// open files could not be set, 125 the user could not be changed, 126 the working directory
// could not be entered, 127 no exec.
enum class PlainInput { kBytes, kDevNull, kClosed };
enum class PlainOutput {
  kPipe,        // collected in PlainRunResult::output
  kFile,        // a regular file, collected in PlainRunResult::output after the run
  kReaderGone,  // a pipe whose reading end is closed before the child starts
  kDevFull,     // /dev/full: every write fails with ENOSPC
  kClosed,      // descriptor 1 closed
};

struct PlainRunOptions {
  std::string working_directory = ".";
  PlainInput input = PlainInput::kBytes;
  std::string input_bytes;  // for kBytes: sent through a pipe that then closes (< 64 KiB)
  PlainOutput output = PlainOutput::kPipe;
  int limit_ms = kDefaultWaitMs;     // then the child is killed and the status says "did not end"
  std::vector<std::string> command;  // empty: ProductCommand()
  std::vector<std::string> environment;  // "NAME=value", added to or replacing the test's own
  // When set, the child takes this number as its user and group, with no supplementary
  // groups, before it enters the working directory (needs root). A command given by path is
  // opened before that, so it starts even from a build tree the user may not enter.
  std::optional<uid_t> user;
  // When set, the child may hold at most this many descriptors open (RLIMIT_NOFILE), the
  // three standard streams included; it starts with none but those.
  std::optional<rlim_t> open_files;
};

struct PlainRunResult {
  std::string output;  // standard output
  std::string errors;  // standard error (sanitizer reports land here), or why no child started
  ExitStatus status;
};

PlainRunResult RunPlain(const PlainRunOptions& options);

}  // namespace pty_harness
