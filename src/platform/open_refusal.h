// Why an open is refused as no fault of the run's: the file is not there, or not one to rewrite.
#pragma once

#include <cstdint>

// Why a walk over the bases passes a last-read file over without a word.
enum class OpenRefusal : std::uint8_t {
  kNone,        // opened, or failed for a reason that is the run's error
  kNotThere,    // no such file, or no way to name it
  kNotRegular,  // a directory, device, pipe or socket: no slots to shift
  kNulInName,   // the name holds a NUL, which no system call can take as written
  kNotOurs,     // not readable and writable by this user
  kAppendOnly,  // marked append-only: an open for rewriting is refused whoever asks
  kImmutable,   // marked immutable: the same
};

// The refusal an open that failed with `error_number` means: the file is not there, or is not
// one this user may open for reading and writing, and a walk over the bases passes it over.
// kNone for any other failure to open (out of descriptors or memory, a disk error), which is
// the run's error.
OpenRefusal RefusalOf(int error_number);
