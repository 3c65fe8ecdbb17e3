// Terminating signals from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT): the terminal's modes
// are restored, then the process ends as the signal would have ended it.
#pragma once

void InstallTerminationHandlers();

// While a last-read file is being shifted a signal must not cut the shift short: it is held
// until the file is whole again, then takes effect.
void HoldTerminatingSignals();
void ReleaseTerminatingSignals();

// For a program that holds the terminating signals throughout and looks for them at points of
// its own choosing: the one that is pending, taken (0 when none is).
int TakeHeldTerminatingSignal();

// The same for a program that holds them across a long stretch: a signal that whoever started
// the program ignores (as nohup ignores SIGHUP) stays pending while it is held, and is never
// taken here.
int TakeHeldEndingSignal();

// The name a sysop knows a terminating signal by ("SIGTERM"); "a signal" for any other.
const char* TerminatingSignalName(int signal_number);

// Ends the process as `signal_number` would have ended it, the terminal restored first.
[[noreturn]] void EndBySignal(int signal_number);

// A write into a pipe whose reader is gone then fails with EPIPE instead of ending the process
// at once, so that a program with something to clean up gets to do it.
void HoldBrokenPipe();
