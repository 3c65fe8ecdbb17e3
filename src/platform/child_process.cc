#include "platform/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace {

constexpr int kTerminatingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Waits for the child to end, retrying after EINTR; false if it cannot be waited for.
bool Reap(pid_t child, ChildEnd& end) {
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, 0) == child) break;
    if (errno != EINTR) return false;
  }
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.child_signal = WTERMSIG(status);
  return true;
}

}  // namespace

ChildEnd RunToItsEnd(const char* const argv[]) {
  ChildEnd end;
  // SIGCHLD held too, so that the child's end and a terminating signal are waited for alike;
  // a held signal stays pending even where its action is to ignore it.
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  for (const int signal_number : kTerminatingSignals) sigaddset(&watched, signal_number);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &watched, &previous);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  struct sigaction previous_child_action = {};
  sigaction(SIGCHLD, &default_action, &previous_child_action);  // an ignored SIGCHLD reaps

  // The child starts with no signal held and the terminating ones at their default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : kTerminatingSignals) sigaddset(&defaults, signal_number);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, argv[0], nullptr, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    end.start_error = IoErrorFromErrno(spawned);
  } else {
    for (;;) {
      const int arrived = sigwaitinfo(&watched, nullptr);
      if (arrived < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (arrived == SIGCHLD) {
        // Some child ended: ours, if it can be reaped now.
        int status = 0;
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == 0) continue;
        if (reaped == child) {
          if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
          if (WIFSIGNALED(status)) end.child_signal = WTERMSIG(status);
          child = 0;
        }
        break;
      }
      end.our_signal = arrived;
      kill(child, arrived);
      break;
    }
    if (child != 0 && !Reap(child, end)) end.start_error = IoErrorFromErrno(errno);
  }
  sigaction(SIGCHLD, &previous_child_action, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return end;
}
