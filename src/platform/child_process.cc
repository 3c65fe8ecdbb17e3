#include "platform/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/termination_signals.h"

extern char** environ;

namespace {

void AddTo(int signal_number, void* set) { sigaddset(static_cast<sigset_t*>(set), signal_number); }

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

ChildEnd RunToItsEnd(const char* const argv[], ChildStreams streams) {
  ChildEnd end;
  // SIGCHLD held too, so that the child's end and an ending signal are waited for alike; a
  // held signal stays pending even where its action is to ignore it.
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  ForEachHeldEndingSignal(AddTo, &watched);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &watched, &previous);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  struct sigaction previous_child_action = {};
  sigaction(SIGCHLD, &default_action, &previous_child_action);  // an ignored SIGCHLD reaps

  // The child starts with no signal held and the ending ones at their default; those that
  // whoever started us ignores stay ignored for it too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  ForEachHeldEndingSignal(AddTo, &defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The descriptors given are close-on-exec; their copies as 0 and 1 are not.
  if (streams.input != kOwnStream) posix_spawn_file_actions_adddup2(&actions, streams.input, 0);
  if (streams.output != kOwnStream) posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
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
      // Passed on, then waited for below: the child ends before anything it writes into is
      // removed.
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
