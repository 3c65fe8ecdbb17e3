#include "platform/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace {

constexpr int kTerminatingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

sigset_t TerminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kTerminatingSignals) sigaddset(&set, signal_number);
  return set;
}

void EndBySignalFromHandler(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminalModes();
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  errno = saved_errno;  // not reached: the default action ends the process
}

}  // namespace

int TakeHeldTerminatingSignal() {
  const sigset_t set = TerminatingSet();
  const timespec now = {0, 0};
  for (;;) {
    const int taken = sigtimedwait(&set, nullptr, &now);
    if (taken > 0) return taken;
    if (errno != EINTR) return 0;  // EAGAIN: none is pending
  }
}

int TakeHeldEndingSignal() {
  // Asked often: one system call when none is pending.
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  sigset_t set;
  sigemptyset(&set);
  bool any = false;
  for (const int signal_number : kTerminatingSignals) {
    if (sigismember(&pending, signal_number) != 1) continue;
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    if (action.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal_number);
    any = true;
  }
  if (!any) return 0;
  const timespec now = {0, 0};
  for (;;) {
    const int taken = sigtimedwait(&set, nullptr, &now);
    if (taken > 0) return taken;
    if (errno != EINTR) return 0;  // EAGAIN: none is pending
  }
}

const char* TerminatingSignalName(int signal_number) {
  switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

void EndBySignal(int signal_number) {
  EndBySignalFromHandler(signal_number);
  _exit(128 + signal_number);  // only if the signal could not end the process
}

void InstallTerminationHandlers() {
  struct sigaction action = {};
  action.sa_handler = EndBySignalFromHandler;
  action.sa_mask = TerminatingSet();  // one restore at a time
  for (const int signal_number : kTerminatingSignals) {
    struct sigaction previous = {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // ignored by whoever started us (nohup)
    sigaction(signal_number, &action, nullptr);
  }
}

void HoldTerminatingSignals() {
  const sigset_t set = TerminatingSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseTerminatingSignals() {
  const sigset_t set = TerminatingSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void HoldBrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}
