#include "support/pty_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/test_paths.h"

namespace pty_harness {

namespace {

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int MsLeft(long long deadline) {
  const long long left = deadline - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

void WriteAll(int descriptor, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

ExitStatus StatusFromWait(int wait_status) {
  ExitStatus status;
  status.ended = true;
  status.exited = WIFEXITED(wait_status);
  if (status.exited) {
    status.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
  }
  return status;
}

// A test process started with a standard descriptor closed would give that number to the
// next pipe or terminal it opens, and the child's redirections onto 0, 1 and 2 would then
// collide with it. Taking the free numbers with /dev/null first keeps every new one above 2.
void TakeFreeStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
  }
}

// A NULL-ended vector of the strings, for exec; the strings must outlive the call.
std::vector<char*> ArgvOf(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The test's own environment with `additions` ("NAME=value") put in, each replacing a setting
// of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& additions) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    const std::string name = setting.substr(0, setting.find('='));
    bool replaced = false;
    for (const std::string& addition : additions) {
      replaced = replaced || addition.substr(0, addition.find('=')) == name;
    }
    if (!replaced) merged.push_back(setting);
  }
  merged.insert(merged.end(), additions.begin(), additions.end());
  return merged;
}

// In the child, before exec: the signal state the test process has is not the product's
// business (ctest or a shell may ignore some signals).
void ResetSignalsInChild() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);  // fails harmlessly for SIGKILL, SIGSTOP and the C library's
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Reads what waits on a non-blocking descriptor. False at end of file or on an error other
// than "nothing there".
bool DrainInto(int descriptor, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The fields of /proc/PID/syscall: the number of the system call the process is blocked in,
// then its arguments; empty when it is running or unreadable.
std::vector<unsigned long long> BlockedSystemCall(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::vector<unsigned long long> fields;
  std::string word;
  while (file >> word) {
    if (word == "running") return {};
    fields.push_back(std::strtoull(word.c_str(), nullptr, 0));
  }
  return fields;
}

bool BlockedInPollWithoutLimit(pid_t pid) {
  const std::vector<unsigned long long> call = BlockedSystemCall(pid);
  if (call.size() < 4) return false;
#if defined(SYS_poll)
  if (call[0] == SYS_poll) return static_cast<int>(call[3]) == -1;
#endif
  if (call[0] == SYS_ppoll) return call[3] == 0;  // no timespec: no limit
  // Under qemu-user the kernel sees the emulator's calls, in the host's numbering: a poll
  // without limit becomes ppoll (271 on x86-64) without a timespec.
  if (ProgramsRunEmulated() && call[0] == 271) return call[3] == 0;
  return false;
}

}  // namespace

bool BuiltForAnotherProcessor() {
#if defined(TOLVANEX_FOREIGN_TO_X86_64)
  return true;
#else
  return false;
#endif
}

bool ProgramsRunEmulated() {
#if defined(TOLVANEX_EMULATED_ON_X86_64)
  return true;
#elif defined(__i386__)
  // An x86-64 kernel runs i386 programs itself unless it was built without that; scripts/test
  // then has binfmt_misc hand them to qemu-i386, which Debian does not register on its own.
  static const bool emulated = [] {
    std::ifstream handler("/proc/sys/fs/binfmt_misc/qemu-i386");
    std::string state;
    return static_cast<bool>(handler >> state) && state == "enabled";
  }();
  return emulated;
#else
  return false;
#endif
}

std::string WithoutEmulatorNotes(const std::string& text) {
  if (!ProgramsRunEmulated()) return text;
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (!line.starts_with("qemu: uncaught target signal ")) kept += line;
    at = end;
  }
  return kept;
}

std::vector<std::string> ProductCommand() {
  std::vector<std::string> command;
  if (const char* wrapper = std::getenv("TOLVANEX_TEST_WRAPPER")) {
    std::istringstream words(wrapper);
    std::string word;
    while (words >> word) command.push_back(word);
  }
  command.push_back(ProductBinary());
  return command;
}

std::string ProductBinary() {
  const char* binary = std::getenv("TOLVANEX_TEST_BINARY");
  return binary != nullptr && *binary != '\0' ? binary : kTolvanexBinary;
}

std::string Visible(std::string_view bytes) {
  std::string shown;
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == 0x1B) {
      shown += "\\e";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    } else {
      shown += character;
    }
  }
  return shown;
}

std::string ExitStatus::Describe() const {
  if (!ended) return "did not end";
  if (exited) return "exit " + std::to_string(code);
  return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

PtyRun::PtyRun(std::string working_directory, WindowSize size)
    : working_directory_(std::move(working_directory)), size_(size) {
  TakeFreeStandardDescriptors();
  winsize window{};
  window.ws_row = size_.rows;
  window.ws_col = size_.columns;
  if (openpty(&master_, &slave_, nullptr, nullptr, &window) != 0) {
    master_ = -1;
    slave_ = -1;
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyRun::~PtyRun() {
  if (child_ > 0 && !reaped_) {
    kill(child_, SIGKILL);
    int ignored = 0;
    while (waitpid(child_, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (pipe_ >= 0) close(pipe_);
}

termios PtyRun::SlaveModes() const {
  termios modes{};
  if (slave_ >= 0) tcgetattr(slave_, &modes);
  return modes;
}

void PtyRun::SetSlaveModes(const termios& modes) {
  if (slave_ >= 0) tcsetattr(slave_, TCSANOW, &modes);
}

bool PtyRun::Start() { return Start(ProductCommand()); }

bool PtyRun::Start(const std::vector<std::string>& command) {
  if (master_ < 0 || child_ > 0 || command.empty()) return false;
  std::vector<char*> argv = ArgvOf(command);
  const std::string directory = working_directory_;
  int output_pipe[2] = {-1, -1};
  if (output_to_pipe_ && pipe2(output_pipe, O_CLOEXEC) != 0) return false;
  child_ = fork();
  if (child_ < 0) return false;
  if (child_ == 0) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(output_to_pipe_ ? output_pipe[1] : slave_, 1);
    dup2(slave_, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    ResetSignalsInChild();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (output_to_pipe_) {
    close(output_pipe[1]);
    pipe_ = output_pipe[0];
    fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

void PtyRun::DrainPipe() {
  if (pipe_ < 0 || DrainInto(pipe_, piped_output_)) return;
  close(pipe_);  // at its end: the child has gone, and a hung-up pipe would end every poll
  pipe_ = -1;
}

bool PtyRun::Pump(int wait_ms) {
  pollfd streams[2] = {{master_, POLLIN, 0}, {pipe_, POLLIN, 0}};
  const int ready = poll(streams, pipe_ >= 0 ? 2 : 1, wait_ms);
  if (ready < 0 && errno != EINTR) return false;
  DrainPipe();
  return DrainInto(master_, output_);
}

bool PtyRun::WaitFor(std::string_view needle, int limit_ms) {
  const long long deadline = NowMs() + limit_ms;
  for (;;) {
    const std::size_t found = output_.find(needle, search_from_);
    if (found != std::string::npos) {
      search_from_ = found + needle.size();
      return true;
    }
    if (reaped_ || MsLeft(deadline) == 0) return false;
    Pump(std::min(MsLeft(deadline), 100));
    Ended();
  }
}

bool PtyRun::Ended() {
  if (reaped_ || child_ <= 0) return reaped_;
  int wait_status = 0;
  if (waitpid(child_, &wait_status, WNOHANG) == child_) {  // it will write no more
    reaped_ = true;
    status_ = StatusFromWait(wait_status);
    DrainInto(master_, output_);
    DrainPipe();
  }
  return reaped_;
}

void PtyRun::Send(std::string_view bytes) {
  if (unconfirmed_sent_ == 0) read_baseline_ = ChildBytesRead();
  unconfirmed_sent_ += static_cast<long long>(bytes.size());
  WriteAll(master_, bytes);
}

long long PtyRun::ChildBytesRead() const {
  std::ifstream file("/proc/" + std::to_string(child_) + "/io");
  std::string key;
  long long value = 0;
  while (file >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

bool PtyRun::AllSentBytesRead() {
  if (unconfirmed_sent_ == 0) return true;
  const long long now_read = ChildBytesRead();
  if (now_read < 0 || read_baseline_ < 0) return false;
  if (now_read - read_baseline_ < unconfirmed_sent_) return false;
  unconfirmed_sent_ = 0;
  return true;
}

bool PtyRun::SendAndWaitUntilRead(std::string_view bytes, int limit_ms, int look_interval_ms) {
  Send(bytes);
  const long long deadline = NowMs() + limit_ms;
  while (!AllSentBytesRead()) {
    if (MsLeft(deadline) == 0) return false;
    Pump(std::min(MsLeft(deadline), look_interval_ms));
  }
  return true;
}

bool PtyRun::WaitUntilWaitingForKey(int limit_ms) {
  const long long deadline = NowMs() + limit_ms;
  while (!(AllSentBytesRead() && BlockedInPollWithoutLimit(child_))) {
    if (Ended() || MsLeft(deadline) == 0) return false;
    Pump(std::min(MsLeft(deadline), kLookIntervalMs));
  }
  return true;
}

namespace {

// The two halves of a cursor position report, ESC[row and ;columnR. Appended piece by piece:
// g++ 12 at -O3 warns falsely (-Wrestrict) on a literal + std::string.
std::string CursorReportRow(int row) { return std::string("\x1b[").append(std::to_string(row)); }
std::string CursorReportColumn(int column) {
  return std::string(";").append(std::to_string(column)).append("R");
}

}  // namespace

bool PtyRun::AnswerCursorQuery(int row, int column) {
  if (!WaitFor("\x1b[6n")) return false;
  Send(CursorReportRow(row).append(CursorReportColumn(column)));
  return true;
}

bool PtyRun::AnswerCursorQueryTorn(int row, int column) {
  if (!WaitFor("\x1b[6n")) return false;
  if (!SendAndWaitUntilRead(CursorReportRow(row))) return false;
  Send(CursorReportColumn(column));
  return true;
}

void PtyRun::SendSignal(int signal_number) {
  if (child_ > 0 && !reaped_) kill(child_, signal_number);
}

ExitStatus PtyRun::WaitForExit(int limit_ms) {
  if (child_ <= 0) return status_;
  const long long deadline = NowMs() + limit_ms;
  while (!reaped_) {
    int wait_status = 0;
    const pid_t done = waitpid(child_, &wait_status, WNOHANG);
    if (done == child_) {
      reaped_ = true;
      status_ = StatusFromWait(wait_status);
    } else if (MsLeft(deadline) == 0) {
      kill(child_, SIGKILL);
      while (waitpid(child_, &wait_status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      status_ = ExitStatus{};  // did not end by itself
    } else {
      Pump(std::min(MsLeft(deadline), kLookIntervalMs));
    }
  }
  // A read on the master first hands over what the child wrote last.
  DrainInto(master_, output_);
  DrainPipe();
  return status_;
}

std::string PtyRun::OutputAfter(std::string_view marker) const {
  const std::size_t found = output_.find(marker);
  return found == std::string::npos ? std::string() : output_.substr(found + marker.size());
}

std::string PtyRun::Transcript() const {
  return "\n--- terminal output (" + std::to_string(output_.size()) + " bytes) ---\n" +
         Visible(output_) + "\n---\n";
}

PlainRunResult RunPlain(const PlainRunOptions& options) {
  PlainRunResult result;
  TakeFreeStandardDescriptors();
  std::vector<int> to_close;  // the parent's descriptors, closed when the run is over
  const auto set_up_failed = [&](const char* what) {
    result.errors = std::string(what) + ": " + std::strerror(errno);
    for (const int descriptor : to_close) close(descriptor);
    return result;
  };
  int input_pipe[2] = {-1, -1};
  if (options.input == PlainInput::kBytes) {
    if (pipe2(input_pipe, O_CLOEXEC) != 0) return set_up_failed("pipe");
    // Written before the child starts: it fits the pipe, and no write can meet a reader
    // that has gone.
    WriteAll(input_pipe[1], options.input_bytes);
    close(input_pipe[1]);
    to_close.push_back(input_pipe[0]);
  }
  int child_output = -1;  // becomes the child's descriptor 1; -1: closed there
  int output_read = -1;   // the parent's end of an output pipe that is collected
  char output_file_name[] = "/tmp/tolvanex-output-XXXXXX";
  bool output_file = false;
  switch (options.output) {
    case PlainOutput::kPipe:
    case PlainOutput::kReaderGone: {
      int output_pipe[2];
      if (pipe2(output_pipe, O_CLOEXEC) != 0) return set_up_failed("pipe");
      child_output = output_pipe[1];
      if (options.output == PlainOutput::kPipe) {
        output_read = output_pipe[0];
      } else {
        close(output_pipe[0]);  // the reader is gone before the first write
      }
      break;
    }
    case PlainOutput::kFile:
      child_output = mkostemp(output_file_name, O_CLOEXEC);
      if (child_output < 0) return set_up_failed("mkostemp");
      output_file = true;
      break;
    case PlainOutput::kDevFull:
      child_output = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (child_output < 0) return set_up_failed("/dev/full");
      break;
    case PlainOutput::kClosed: break;
  }
  if (child_output >= 0) to_close.push_back(child_output);
  int error_pipe[2] = {-1, -1};
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return set_up_failed("pipe");
  to_close.push_back(error_pipe[1]);

  const std::vector<std::string> command =
      options.command.empty() ? ProductCommand() : options.command;
  std::vector<char*> argv = ArgvOf(command);
  const std::vector<std::string> settings = EnvironmentWith(options.environment);
  std::vector<char*> envp = ArgvOf(settings);
  const std::string directory = options.working_directory;
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal, whatever the test process has
    if (options.input == PlainInput::kBytes) {
      dup2(input_pipe[0], 0);
    } else if (options.input == PlainInput::kDevNull) {
      const int null_device = open("/dev/null", O_RDONLY | O_CLOEXEC);
      dup2(null_device, 0);
    } else {
      close(0);
    }
    if (child_output >= 0) {
      dup2(child_output, 1);
    } else {
      close(1);
    }
    dup2(error_pipe[1], 2);
    int program = -1;
    if (options.user.has_value()) {
      if (std::strchr(argv[0], '/') != nullptr) program = open(argv[0], O_PATH | O_CLOEXEC);
      if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0) {
        _exit(125);
      }
    }
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (options.open_files.has_value()) {
      // The limit bounds descriptor numbers: one the test process inherited (from ctest, say)
      // would take a number the product is meant to have.
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      const rlimit limit = {*options.open_files, *options.open_files};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(124);
    }
    ResetSignalsInChild();
    if (program >= 0) {
      // By path where the user may reach it: a binary that binfmt_misc hands to an emulator
      // (another architecture under qemu) cannot start from a close-on-exec descriptor.
      execve(argv[0], argv.data(), envp.data());
      fexecve(program, argv.data(), envp.data());
    } else {
      execvpe(argv[0], argv.data(), envp.data());
    }
    _exit(127);
  }
  for (const int descriptor : to_close) close(descriptor);
  if (child < 0) {
    result.errors = std::string("fork: ") + std::strerror(errno);
    if (output_read >= 0) close(output_read);
    close(error_pipe[0]);
    if (output_file) unlink(output_file_name);
    return result;
  }

  // Both pipes are read until they close, so a chatty child never blocks on a full pipe.
  const long long deadline = NowMs() + options.limit_ms;
  bool output_open = output_read >= 0;
  bool errors_open = true;
  for (const int descriptor : {output_read, error_pipe[0]}) {
    if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
  }
  while ((output_open || errors_open) && MsLeft(deadline) > 0) {
    pollfd streams[2] = {{output_open ? output_read : -1, POLLIN, 0},
                         {errors_open ? error_pipe[0] : -1, POLLIN, 0}};
    if (poll(streams, 2, MsLeft(deadline)) < 0 && errno != EINTR) break;
    if (output_open && streams[0].revents != 0) {
      output_open = DrainInto(output_read, result.output);
    }
    if (errors_open && streams[1].revents != 0) {
      errors_open = DrainInto(error_pipe[0], result.errors);
    }
  }
  int wait_status = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &wait_status, WNOHANG)) == 0 && MsLeft(deadline) > 0) {
    poll(nullptr, 0, kLookIntervalMs);
  }
  if (done == child) {
    result.status = StatusFromWait(wait_status);
  } else {
    kill(child, SIGKILL);
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_read >= 0) close(output_read);
  close(error_pipe[0]);
  if (output_file) {
    std::ifstream written(output_file_name, std::ios::binary);
    std::ostringstream bytes;
    bytes << written.rdbuf();
    result.output = bytes.str();
    unlink(output_file_name);
  }
  return result;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace pty_harness
