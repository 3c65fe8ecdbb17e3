// IoError: the run's one pending I/O error number, 0 when none is pending.
#pragma once

#include <cstdint>

using IoError = std::uint16_t;

inline constexpr IoError kIoNone = 0;
inline constexpr IoError kIoShortRead = 100;  // a record read came back with fewer bytes
inline constexpr IoError kIoNotOpen = 103;    // an operation on a file that is not open

// The one place where a system error becomes an IoError.
IoError IoErrorFromErrno(int error_number);

// True when an open failed because the file is not there, or is not a file this user may open
// for reading and writing: what a walk over the bases passes over. Any other failure to open
// (out of descriptors or memory, a disk error) is the run's error.
bool MeansNotThereOrNotOurs(int error_number);

// Records a failure as the pending error; a later failure replaces an earlier one.
void SetIoError(IoError error);

// Returns the pending number and clears it.
IoError TakeIoError();

// If an error is pending: clears it and ends the run through ErrorStop.
void CheckIo();
