/*
 * Models a file of 4-byte entries that runs shift toward the front: a full run moves each entry
 * after the first down one slot and cuts off the last slot, and a run may stop after fewer moves
 * or before the cut. Moved and Runs compute such results, and StatesByNearness and ReachedByRuns
 * list them. MadeByRuns and ModelState work backwards, from the bytes found to how they came
 * about. Nothing is shared between calls.
 */
#include "support/shift_model.h"

namespace tolvanex_test {
namespace {

// Whether `count` bytes of `a` from `a_at` are those of `b` from `b_at`.
bool SameBytes(const Bytes& a, std::size_t a_at, const Bytes& b, std::size_t b_at,
               std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (a[a_at + i] != b[b_at + i]) return false;
  }
  return true;
}

}  // namespace

// Entries A B C become B B C after one move and B C C after two; the size and any odd piece stay.
// `moves` must be below the number of slots, or the copy reads past the end.
Bytes Moved(const Bytes& saved, std::size_t moves) {
  Bytes bytes = saved;
  for (std::size_t i = 1; i <= moves; ++i) {
    for (std::size_t b = 0; b < 4; ++b) bytes[4 * (i - 1) + b] = saved[4 * i + b];
  }
  return bytes;
}

Bytes Runs(Bytes bytes, int runs) {
  for (int run = 0; run < runs; ++run) {
    const std::size_t slots = bytes.size() / 4;
    // A single entry has nowhere to move, so such a file stays whole, odd piece included.
    // Otherwise the cut below drops the last slot and the piece: A B C gives B C.
    if (slots < 2) break;
    bytes = Moved(bytes, slots - 1);
    bytes.resize(4 * (slots - 1));
  }
  return bytes;
}

std::vector<std::pair<std::string, Bytes>> StatesByNearness(const Bytes& saved) {
  const std::size_t slots = saved.size() / 4;
  std::vector<std::pair<std::string, Bytes>> states;
  if (slots < 2) {
    states.push_back({"left as it is", saved});
    return states;
  }
  states.push_back({"as in the backup", saved});
  // The last move is left to the entry after this loop, which has its own wording. Four slots give
  // seven states: the backup, two interrupted, one uncut, one repaired, and two shifted further.
  for (std::size_t k = 1; k < slots - 1; ++k) {
    states.push_back({"interrupted, " + std::to_string(k) + " of " + std::to_string(slots - 1) +
                          " entries moved",
                      Moved(saved, k)});
  }
  states.push_back({"interrupted, every entry moved, not yet cut", Moved(saved, slots - 1)});
  states.push_back({"repaired once", Runs(saved, 1)});
  for (int runs = 2; runs < static_cast<int>(slots); ++runs) {
    states.push_back({"shifted " + std::to_string(runs) + " times", Runs(saved, runs)});
  }
  return states;
}

bool ShorterFirst::operator()(const Bytes& a, const Bytes& b) const {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  // Equal contents compare false both ways, as a sorted container requires.
  return false;
}

FileSet ReachedByRuns(const Bytes& saved) {
  FileSet reached = {saved};
  std::vector<Bytes> unexplored = {saved};
  while (!unexplored.empty()) {
    const Bytes bytes = unexplored.back();
    unexplored.pop_back();
    const std::size_t slots = bytes.size() / 4;
    std::vector<Bytes> next = {Runs(bytes, 1)};
    // Written as moves + 1 <= slots because slots - 1 would wrap around for a file with no whole
    // slot.
    for (std::size_t moves = 1; moves + 1 <= slots; ++moves) next.push_back(Moved(bytes, moves));
    for (const Bytes& made : next) {
      // Only contents not met before are explored again. No result is longer than its source or
      // holds a new entry value, so the search ends: from A B it finds B and B B, and then nothing
      // more.
      if (reached.insert(made).second) unexplored.push_back(made);
    }
  }
  return reached;
}

bool MadeByRuns(const Bytes& saved, const Bytes& now) {
  const std::size_t slots = saved.size() / 4;
  const std::size_t now_slots = now.size() / 4;
  if (slots < 2 || now_slots < 1) return now == saved;
  if (now.size() == saved.size()) {
    // At full size no run has reached its cut, so the odd piece must be untouched.
    if (!SameBytes(now, 4 * slots, saved, 4 * slots, saved.size() - 4 * slots)) return false;
  } else if (now.size() % 4 != 0 || now_slots >= slots) {
    return false;
  }
  auto same = [&](std::size_t now_slot, std::size_t saved_slot) {
    return SameBytes(now, 4 * now_slot, saved, 4 * saved_slot, 4);
  };
  // From the end: which saved slot each slot's entry came from. Where both the same saved slot
  // and the one before it fit, the one before leaves more to fit the slots still ahead.
  std::size_t from = slots - 1;
  // Each run leaves the last saved entry in the last slot, whether or not it gets to the cut.
  if (!same(now_slots - 1, from)) return false;
  // In neighbouring slots, runs leave the same saved entry or two successive ones. For A B C D,
  // the result C C D fits (entries 2, 2, 3), but B D D fails because it skips C.
  for (std::size_t slot = now_slots - 1; slot-- > 0;) {
    if (from > 0 && same(slot, from - 1)) {
      --from;
    } else if (!same(slot, from)) {
      return false;
    }
  }
  return true;
}

std::string ModelState(const Bytes& saved, const Bytes& now) {
  const std::size_t slots = saved.size() / 4;
  if (slots < 2) return now == saved ? "left as it is" : "changed otherwise";
  if (now == saved) return "as in the backup";
  auto entry_differs = [&](std::size_t slot, std::size_t entry) {
    return !SameBytes(now, 4 * slot, saved, 4 * entry, 4);
  };
  if (now.size() == saved.size() &&
      SameBytes(now, 4 * slots, saved, 4 * slots, saved.size() - 4 * slots)) {
    // Each further move puts entry K into slot K-1: count the slots that differ from the bytes
    // K moves make, as K grows, and take the first K where none does.
    std::size_t differing = 0;
    for (std::size_t slot = 0; slot < slots; ++slot) differing += entry_differs(slot, slot);
    for (std::size_t moves = 1; moves < slots; ++moves) {
      // One more move changes only slot moves-1, so only its share of the count is replaced. For A
      // B C against B B C the count starts at 1 and drops to 0 at the first move.
      differing -= entry_differs(moves - 1, moves - 1);
      differing += entry_differs(moves - 1, moves);
      if (differing != 0) continue;
      if (moves == slots - 1) return "interrupted, every entry moved, not yet cut";
      return "interrupted, " + std::to_string(moves) + " of " + std::to_string(slots - 1) +
             " entries moved";
    }
  } else if (now.size() % 4 == 0 && now.size() >= 4 && now.size() < saved.size()) {
    // Whole runs alone: the saved entries from slot `runs` on.
    const std::size_t runs = slots - now.size() / 4;
    if (SameBytes(now, 0, saved, 4 * runs, now.size())) {
      return runs == 1 ? "repaired once" : "shifted " + std::to_string(runs) + " times";
    }
  }
  // This test also accepts the states named above, so it comes after them.
  if (MadeByRuns(saved, now)) return "changed by several runs, some cut short";
  return "changed otherwise";
}

}  // namespace tolvanex_test
