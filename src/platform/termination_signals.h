#pragma once

// For the console in raw mode: every ending signal HoldEndingSignals lists, and SIGPIPE sent
// from outside, restores the terminal's modes and then ends the process as the signal would
// have ended it (a core where its default dumps one). Those that whoever started the program
// ignores stay ignored; a SIGPIPE that the program's own write raises only fails that write.
void InstallTerminationHandlers();

// The name a sysop knows a signal by ("SIGTERM", "SIGRTMIN+3"); "a signal" for one of no name.
const char* TerminatingSignalName(int signal_number);

// A write into a pipe whose reader is gone fails with EPIPE instead of ending the process.
// Whether whoever started the program ignored SIGPIPE is kept for HoldEveryEndingSignal.
void IgnoreBrokenPipe();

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

// For a stretch that no signal may cut short (the repair, from the answer Y to its end): as
// HoldEndingSignals, and SIGPIPE sent from outside among them unless whoever started the
// program ignores it. A SIGPIPE that the program's own write into a closed pipe raises is not
// one from outside: that write fails, as with SIGPIPE ignored, and the signal is dropped.
void HoldEveryEndingSignal();

// The held ending signal that is pending, taken (0 when none is). One system call when none is.
int TakeHeldEndingSignal();

// Runs `clean_up` when the program ends: at its exit, and before EndBySignal ends it. Each
// clean-up must be safe to run twice, and runs at most once per end (the last one added first).
void CleanUpAtEveryEnd(void (*clean_up)());

// For a clean-up that could not do its work (and said so): a program that then ends by exit
// with status 0 ends with `status` instead; any other status, or an end by a signal, stays.
void EndWithAFault(int status);

// The status the program is about to exit with, for EndWithAFault; EndRun tells it.
void NoteEndingStatus(int status);

// Ends the process as `signal_number` would have ended it: what the program has to say of it
// (ExplainSignalEndsWith), the clean-ups, then the terminal restored.
[[noreturn]] void EndBySignal(int signal_number);

// What EndBySignal says first from now on; nullptr for nothing (as at the start).
void ExplainSignalEndsWith(void (*explain)(int signal_number));

// A write into a pipe whose reader is gone then fails with EPIPE instead of ending the process
// at once, so that a program with something to clean up gets to do it.
void HoldBrokenPipe();
