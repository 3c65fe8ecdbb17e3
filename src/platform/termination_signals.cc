#include "platform/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace {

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
bool starter_ignores_broken_pipe = false;  // learned by IgnoreBrokenPipe

constexpr int kMostCleanUps = 8;
void (*clean_ups[kMostCleanUps])() = {};
int clean_up_count = 0;
void (*signal_end_explanation)(int) = nullptr;
int fault_at_the_end = 0;  // EndWithAFault's status; 0: none
int ending_status = 0;     // as EndRun gives it; 0 also for a return from main

// Each ending signal to `take`: the list above, then the real-time ones. The C library keeps
// the lowest real-time signals for itself; SIGRTMIN is the first it leaves to programs.
template <typename Take>
void ForEachEndingSignal(Take take) {
  for (const int signal_number : kEndingSignals) take(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    take(signal_number);
  }
}

bool IgnoredByStarter(int signal_number) {
  if (signal_number == SIGPIPE) return starter_ignores_broken_pipe;  // IgnoreBrokenPipe's
  struct sigaction current = {};
  if (sigaction(signal_number, nullptr, &current) != 0) return true;
  return current.sa_handler == SIG_IGN;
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

// The kernel names the writer itself as the sender of a broken pipe's SIGPIPE: that write
// fails with EPIPE, as with SIGPIPE ignored, and the run goes on. Every other ending signal
// ends it, the terminal restored first.
void OnEndingSignal(int signal_number, siginfo_t* info, void*) {
  if (signal_number == SIGPIPE && info != nullptr && info->si_code == SI_USER &&
      info->si_pid == getpid()) {
    return;
  }
  EndBySignalFromHandler(signal_number);
}

// Each clean-up once, the last one added first; before a signal ends the process.
void RunCleanUps() {
  while (clean_up_count > 0) {
    void (*const clean_up)() = clean_ups[--clean_up_count];
    clean_up();
  }
}

// From exit: the same, and a clean-up's fault changes an end that would have been clean.
void RunCleanUpsAtExit() {
  RunCleanUps();
  if (fault_at_the_end != 0 && ending_status == 0) _exit(fault_at_the_end & 0xFF);
}

// A signal that whoever started the program ignores stays ignored: held, it would stay pending
// and be taken for one that ends the program.
void HoldUnlessIgnored(int signal_number) {
  if (!IgnoredByStarter(signal_number)) sigaddset(&held_ending_signals, signal_number);
}

}  // namespace

void InstallTerminationHandlers() {
  struct sigaction action = {};
  action.sa_sigaction = OnEndingSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);  // one restore at a time: every ending signal waits for it
  ForEachEndingSignal([&](int signal_number) { sigaddset(&action.sa_mask, signal_number); });
  sigaddset(&action.sa_mask, SIGPIPE);
  const auto install = [&](int signal_number) {
    if (IgnoredByStarter(signal_number)) return;  // whoever started us ignores it (nohup)
    sigaction(signal_number, &action, nullptr);
  };
  ForEachEndingSignal(install);
  install(SIGPIPE);
}

const char* TerminatingSignalName(int signal_number) {
  switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGIO: return "SIGIO";
#ifdef SIGSTKFLT
    case SIGSTKFLT: return "SIGSTKFLT";
#endif
#ifdef SIGPWR
    case SIGPWR: return "SIGPWR";
#endif
#ifdef SIGSYS
    case SIGSYS: return "SIGSYS";
#endif
    default: break;
  }
  if (signal_number < SIGRTMIN || signal_number > SIGRTMAX) return "a signal";
  // As kill -l counts them from the first the C library leaves to programs.
  static char real_time_name[sizeof "SIGRTMIN+" + 3 * sizeof(int)];
  if (signal_number == SIGRTMIN) return "SIGRTMIN";
  std::snprintf(real_time_name, sizeof real_time_name, "SIGRTMIN+%d", signal_number - SIGRTMIN);
  return real_time_name;
}

void IgnoreBrokenPipe() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  if (sigaction(SIGPIPE, &ignore, &previous) == 0) {
    starter_ignores_broken_pipe = previous.sa_handler == SIG_IGN;
  }
}

void HoldEndingSignals() {
  sigemptyset(&held_ending_signals);
  ForEachEndingSignal(HoldUnlessIgnored);
  sigprocmask(SIG_BLOCK, &held_ending_signals, nullptr);
  ending_signals_held = true;
}

void ForEachHeldEndingSignal(void (*take)(int signal_number, void* context), void* context) {
  if (!ending_signals_held) return;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&held_ending_signals, signal_number) == 1) take(signal_number, context);
  }
}

void HoldEveryEndingSignal() {
  HoldEndingSignals();
  if (starter_ignores_broken_pipe) return;
  // Blocked first, then at its default: the program's own writes into a closed pipe keep
  // failing with EPIPE rather than ending it.
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &broken_pipe, nullptr);
  signal(SIGPIPE, SIG_DFL);
  sigaddset(&held_ending_signals, SIGPIPE);
}

int TakeHeldEndingSignal() {
  if (!ending_signals_held) return 0;
  const timespec now = {0, 0};
  for (;;) {
    siginfo_t info = {};
    const int taken = sigtimedwait(&held_ending_signals, &info, &now);
    if (taken < 0) {
      if (errno == EINTR) continue;
      return 0;  // EAGAIN: none is pending
    }
    // The kernel names the writer itself as the sender of a broken pipe's SIGPIPE.
    if (taken == SIGPIPE && info.si_code == SI_USER && info.si_pid == getpid()) continue;
    return taken;
  }
}

void CleanUpAtEveryEnd(void (*clean_up)()) {
  for (int i = 0; i < clean_up_count; ++i) {
    if (clean_ups[i] == clean_up) return;
  }
  if (clean_up_count == kMostCleanUps) return;
  if (clean_up_count == 0) std::atexit(RunCleanUpsAtExit);
  clean_ups[clean_up_count++] = clean_up;
}

void ExplainSignalEndsWith(void (*explain)(int signal_number)) { signal_end_explanation = explain; }

void EndWithAFault(int status) {
  if (fault_at_the_end == 0) fault_at_the_end = status;
}

void NoteEndingStatus(int status) { ending_status = status; }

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
