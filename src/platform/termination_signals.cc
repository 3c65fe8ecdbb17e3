#include "platform/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"

namespace {

constexpr int kTerminatingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Every signal whose default action ends the process and that a process can catch, the
// real-time ones aside. SIGPIPE is not among them: HoldBrokenPipe turns it into a failed write.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSYS
    SIGSYS,
#endif
};

sigset_t held_ending_signals;  // empty until HoldEndingSignals
bool ending_signals_held = false;

constexpr int kMostCleanUps = 8;
void (*clean_ups[kMostCleanUps])() = {};
int clean_up_count = 0;
void (*signal_end_explanation)(int) = nullptr;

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

// Each clean-up once, the last one added first; from exit, or before a signal ends the process.
void RunCleanUps() {
  while (clean_up_count > 0) {
    void (*const clean_up)() = clean_ups[--clean_up_count];
    clean_up();
  }
}

// A signal that whoever started the program ignores stays ignored: held, it would stay pending
// and be taken for one that ends the program.
void HoldUnlessIgnored(int signal_number) {
  struct sigaction current = {};
  if (sigaction(signal_number, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN) return;
  sigaddset(&held_ending_signals, signal_number);
}

}  // namespace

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

int TakeHeldTerminatingSignal() {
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

void HoldEndingSignals() {
  sigemptyset(&held_ending_signals);
  for (const int signal_number : kEndingSignals) HoldUnlessIgnored(signal_number);
  // The C library keeps the lowest real-time signals for itself; SIGRTMIN is the first it
  // leaves to programs.
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    HoldUnlessIgnored(signal_number);
  }
  sigprocmask(SIG_BLOCK, &held_ending_signals, nullptr);
  ending_signals_held = true;
}

void ForEachHeldEndingSignal(void (*take)(int signal_number, void* context), void* context) {
  if (!ending_signals_held) return;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&held_ending_signals, signal_number) == 1) take(signal_number, context);
  }
}

int TakeHeldEndingSignal() {
  if (!ending_signals_held) return 0;
  const timespec now = {0, 0};
  for (;;) {
    const int taken = sigtimedwait(&held_ending_signals, nullptr, &now);
    if (taken > 0) return taken;
    if (errno != EINTR) return 0;  // EAGAIN: none is pending
  }
}

void CleanUpAtEveryEnd(void (*clean_up)()) {
  for (int i = 0; i < clean_up_count; ++i) {
    if (clean_ups[i] == clean_up) return;
  }
  if (clean_up_count == kMostCleanUps) return;
  if (clean_up_count == 0) std::atexit(RunCleanUps);
  clean_ups[clean_up_count++] = clean_up;
}

void ExplainSignalEndsWith(void (*explain)(int signal_number)) {
  signal_end_explanation = explain;
}

void EndBySignal(int signal_number) {
  if (void (*const explain)(int) = signal_end_explanation; explain != nullptr) {
    signal_end_explanation = nullptr;
    explain(signal_number);
  }
  RunCleanUps();
  EndBySignalFromHandler(signal_number);
  _exit(128 + signal_number);  // only if the signal could not end the process
}

void HoldBrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}
