/*
 * Starts a program with its three standard streams on pipes, gathers what it writes and reports
 * how it ended. The input goes in whole before anything is read; one poll loop then drains output
 * and errors together, so a child that fills one pipe is not left blocked while the parent waits
 * on the other. The loop ends when both streams close, poll fails, or the time limit passes and
 * the child is killed; after each of these the child is reaped.
 */
#include "child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tolvanex_test {

namespace {

constexpr int kRunLimitMs = 60000;  // generous: a run takes milliseconds

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Names are compared up to '=': with PATH=/a inherited and PATH=/b added, only PATH=/b is passed
// on.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& additions) {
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

}  // namespace

ChildRun RunChild(const std::string& binary, const std::string& directory,
                  const std::vector<std::string>& environment, const std::string& input) {
  ChildRun run;
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  // On failure the result keeps exited false and status -1, with the reason in err.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.err = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<std::string> settings = MergedEnvironment(environment);
  std::vector<char*> envp;
  // envp points into `settings`, which must stay unchanged until execve.
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::string program = binary;
  char* argv[] = {program.data(), nullptr};

  const pid_t child = fork();
  if (child == 0) {
    // dup2 leaves 0, 1 and 2 open across execve, while the original pipe ends close there.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never reach the end of that stream.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // The input is a few bytes: it fits the pipe, so writing it all before reading cannot block.
  const ssize_t ignored = write(in_pipe[1], input.data(), input.size());
  (void)ignored;
  close(in_pipe[1]);

  pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  const long long deadline = NowMs() + kRunLimitMs;
  while (open_streams > 0) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      run.timed_out = true;
      kill(child, SIGKILL);
      break;
    }
    const int ready = poll(streams, 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(streams[i].fd);
        // poll passes over a negative descriptor, so the other stream can still be awaited.
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  run.exited = WIFEXITED(wait_status);
  if (run.exited) run.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
  return run;
}

}  // namespace tolvanex_test
