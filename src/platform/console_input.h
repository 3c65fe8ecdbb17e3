// Bytes from standard input, with a small queue in front: bytes read together wait there
// until they are taken one by one.
#pragma once

inline constexpr int kInputTimedOut = -1;
inline constexpr int kInputEnded = -2;  // end of input, or input that can no longer be read
inline constexpr int kWaitForever = -1;

// A clock for the input's time limits, unaffected by changes of the time of day.
long long MonotonicMilliseconds();

// Returns the next byte (0-255), kInputTimedOut when none came within `timeout_ms`
// milliseconds, or kInputEnded.
int TakeInputByte(int timeout_ms);

// Drops every byte read but not yet taken.
void DiscardQueuedInput();
