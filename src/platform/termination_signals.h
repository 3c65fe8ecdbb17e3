// Terminating signals from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT): the terminal's modes
// are restored, then the process ends as the signal would have ended it.
#pragma once

void InstallTerminationHandlers();

// From the answer Y to the end of the run a signal must not cut a file's shift short: it is
// held, and the run looks for it between files.
void HoldTerminatingSignals();

// For a program that holds them across a long stretch and looks for them at points of its own
// choosing: the one that is pending, taken (0 when none is). A signal that whoever started the
// program ignores (as nohup ignores SIGHUP) stays pending while it is held, and is never taken.
int TakeHeldTerminatingSignal();

// The name a sysop knows a terminating signal by ("SIGTERM"); "a signal" for any other.
const char* TerminatingSignalName(int signal_number);

// For a program with something of its own to remove before it ends (an unpacked backup, an
// archive not yet whole): every signal whose default action ends the process and that can be
// caught (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGIO, SIGXCPU, SIGXFSZ, SIGPWR, SIGSTKFLT, the real-time signals, and SIGABRT, SIGTRAP,
// SIGSYS, SIGBUS, SIGFPE, SIGILL and SIGSEGV when sent from outside) is held from now on,
// except those that whoever started the program ignores (nohup): they stay ignored. The
// program looks for them at points of its own choosing.
void HoldEndingSignals();

// The signals HoldEndingSignals holds, each reported to `take` (for a child's start-up and
// its wait); none before that call.
void ForEachHeldEndingSignal(void (*take)(int signal_number, void* context), void* context);

// The held ending signal that is pending, taken (0 when none is).
int TakeHeldEndingSignal();

// Runs `clean_up` when the program ends: at its exit, and before EndBySignal ends it. Each
// clean-up must be safe to run twice, and runs at most once per end (the last one added first).
void CleanUpAtEveryEnd(void (*clean_up)());

// Ends the process as `signal_number` would have ended it: what the program has to say of it
// (ExplainSignalEndsWith), the clean-ups, then the terminal restored.
[[noreturn]] void EndBySignal(int signal_number);

// What EndBySignal says first from now on; nullptr for nothing (as at the start).
void ExplainSignalEndsWith(void (*explain)(int signal_number));

// A write into a pipe whose reader is gone then fails with EPIPE instead of ending the process
// at once, so that a program with something to clean up gets to do it.
void HoldBrokenPipe();
