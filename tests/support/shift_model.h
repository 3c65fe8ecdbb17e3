// The model of the shift, for tests: what runs, and a run cut short, make of a last-read
// file's bytes, and which state tolvanex-list --check must name for bytes found on disk.
//
// A run moves entry i to slot i-1 for i = 1..n-1, one at a time, then cuts the file to n-1
// entries (a trailing piece with it); a file of fewer than two entries it leaves as it is.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/bbs_fixture.h"

namespace tolvanex_test {

// The saved bytes with the first `moves` entries moved one slot down, not yet cut.
Bytes Moved(const Bytes& saved, std::size_t moves);

// What `runs` whole runs make of the bytes.
Bytes Runs(Bytes bytes, int runs);

// Every state a run can leave the file in, as --check names it, with its bytes, nearest to
// the saved bytes first: unchanged, then K moves for K = 1.., then one run, two runs, ...
std::vector<std::pair<std::string, Bytes>> StatesByNearness(const Bytes& saved);

// Files ordered shorter first, then byte by byte: a set or map of them. (The vector's own
// ordering trips a false -Wstringop-overread of g++ 12 at -O3.)
struct ShorterFirst {
  bool operator()(const Bytes& a, const Bytes& b) const;
};
using FileSet = std::set<Bytes, ShorterFirst>;

// Every file that some history of runs makes of the saved bytes, each run whole or cut short
// after any of its moves, in any number and order: found by trying them all until no new
// file comes, so only for small files.
FileSet ReachedByRuns(const Bytes& saved);

// Whether some history of runs makes `now` of the saved bytes, for files of any size: read
// from the last slot back, each slot holds the saved entry of the slot after it (a run moved
// it there) or the same one again (a run cut short left it doubled), ending at the last saved
// entry; every whole run took a slot off the end and the trailing piece.
bool MadeByRuns(const Bytes& saved, const Bytes& now);

// The state --check must name for `now`: the nearest that gives exactly these bytes (the first
// of StatesByNearness that does, found without making them all), else "changed by several
// runs, some cut short" where runs make them, else "changed otherwise".
std::string ModelState(const Bytes& saved, const Bytes& now);

}  // namespace tolvanex_test
