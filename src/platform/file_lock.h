// The outcome of a lock against a second run, on a record file or a directory.
#pragma once

#include <cstdint>

// Whether a lock against a second run of the program could be had on a file.
enum class FileLock : std::uint8_t {
  kTaken,        // ours until the file is closed
  kHeld,         // another process holds a lock on the file: another run, or the BBS
  kUnavailable,  // no lock can be had there: the file system keeps none, or has no room left
};

// The outcome a lock request that failed with `error_number` means (kTaken for 0).
FileLock LockOutcomeOf(int error_number);

// What a lock that was not taken means, in a few words ("locked by another process").
const char* LockMeaning(FileLock lock);
