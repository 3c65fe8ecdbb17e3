// The state of a last-read file against its saved copy: what a number of runs, whole or cut
// short, would have made of the saved bytes, if any of them.
//
// A run moves entry i of n into slot i-1, for i = 1 .. n-1 in that order (n-1 moves), then
// cuts the file to n-1 entries, a trailing piece of 1-3 bytes with it; a file of 0 or 1
// entries it leaves as it is. A run cut short leaves the file at its old size with the first
// K entries moved and the rest in their old slots.
//
// Runs over runs: each moves the entries of a first stretch of slots one slot toward the
// start, so whatever mix of whole and cut-short runs came, in any order, slot j holds saved
// entry a(j), where a(0) <= a(1) <= ... rises by 0 or 1 from slot to slot and the last slot
// holds the last saved entry. Read the other way: the entries now are the saved ones from
// some slot on through the last, in order, each one or more times; every whole run took one
// slot off the end (the trailing piece with the first), and a run cut short took none. Every
// such file some mix of runs makes: whole runs first, then each run cut short drops the
// first slot's entry and doubles the one it stopped at.
//
// Entries repeat (many users never read a base), so one file can fit several states; the
// state found is the one nearest the saved bytes: unchanged before moved, fewer moves before
// more, fewer runs before more. A mix is named only where no state of one run, or of whole
// runs alone, fits.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

enum class CheckState : std::uint8_t {
  kAsInBackup,     // unchanged, two slots or more
  kRepairedOnce,   // exactly what one run makes
  kShifted,        // what `runs` (2 or more) runs make
  kInterrupted,    // `moved` of `moves` entries moved, not yet cut
  kSeveralRuns,    // what only two runs or more, one of them cut short at least, make
  kLeftAsItIs,     // fewer than two slots, unchanged
  kPartlyPutBack,  // a restore cut short inside it: the saved bytes up to some slot, a run's
                   // state from there on (FindStateOrPartlyPutBack alone finds it)
  kChangedOtherwise,
  kNotInBackup,
};

// The number of states, for a count of each.
inline constexpr int kCheckStateCount = static_cast<int>(CheckState::kNotInBackup) + 1;

struct CheckFinding {
  CheckState state = CheckState::kChangedOtherwise;
  std::int64_t runs = 0;   // kShifted
  std::int64_t moved = 0;  // kInterrupted: K
  std::int64_t moves = 0;  // kInterrupted: M, one less than the slots
};

// A file to compare, open for reading.
struct CheckedBytes {
  int descriptor = -1;
  std::int64_t size = 0;
  const CountedString* name = nullptr;  // for the message should a read fail
};

// Compares the two in pieces of a fixed size, never the whole files in memory, in time that
// grows with the files' size alone, however the entries repeat. A read that fails leaves its
// error pending (the caller checks) and gives kChangedOtherwise. `between_pieces`, when
// given, is called after each piece read.
CheckFinding FindState(const CheckedBytes& now, const CheckedBytes& saved,
                       void (*between_pieces)() = nullptr);

// Whether `now`, which no state above fits, is what a restore cut short left of a file in one
// of the run's states: a restore writes the saved bytes over the file from its start to its
// end (the trailing piece last), so the file holds the saved bytes up to some slot and, from
// there to its end, what the runs had left in those slots. A read that fails leaves its error
// pending, as above, and gives false.
bool PartlyPutBack(const CheckedBytes& now, const CheckedBytes& saved,
                   void (*between_pieces)() = nullptr);

// FindState, and kPartlyPutBack for a file no run's state fits that PartlyPutBack knows: a
// run's state comes first, as it is what the file shows whoever wrote it last. A read that
// fails leaves its error pending, as above.
CheckFinding FindStateOrPartlyPutBack(const CheckedBytes& now, const CheckedBytes& saved,
                                      void (*between_pieces)() = nullptr);
