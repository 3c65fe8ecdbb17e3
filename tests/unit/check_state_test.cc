// The state of a last-read file against its saved copy: for every small file over two entry
// values (so entries repeat, as in real files) and every state a run can leave it in, the
// state found must be the nearest one that the model of the shift says gives those bytes.
// Every file that any history of runs, whole or cut short, makes of small files must be named
// a state of runs, and every other file of those sizes over those entries changed otherwise.
#include "list/check_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "support/bbs_fixture.h"
#include "support/shift_model.h"

namespace tolvanex_test {
namespace {

// The state as the check names it, to compare with the model's.
std::string Text(const CheckFinding& finding) {
  switch (finding.state) {
    case CheckState::kAsInBackup: return "as in the backup";
    case CheckState::kRepairedOnce: return "repaired once";
    case CheckState::kShifted: return "shifted " + std::to_string(finding.runs) + " times";
    case CheckState::kInterrupted:
      if (finding.moved == finding.moves) return "interrupted, every entry moved, not yet cut";
      return "interrupted, " + std::to_string(finding.moved) + " of " +
             std::to_string(finding.moves) + " entries moved";
    case CheckState::kSeveralRuns: return "changed by several runs, some cut short";
    case CheckState::kLeftAsItIs: return "left as it is";
    case CheckState::kPartlyPutBack: return "partly put back by a restore cut short";
    case CheckState::kChangedOtherwise: return "changed otherwise";
    case CheckState::kNotInBackup: return "not in the backup";
  }
  return "?";
}

// A saved copy and a file now, held by the kernel in memory: tens of thousands of comparisons
// take no disk.
class Comparison {
 public:
  Comparison() = default;
  ~Comparison() {
    close(saved_);
    close(now_);
  }
  Comparison(const Comparison&) = delete;
  Comparison& operator=(const Comparison&) = delete;

  void Save(const Bytes& saved) {
    Put(saved_, saved);
    saved_size_ = static_cast<std::int64_t>(saved.size());
  }

  CheckFinding Against(const Bytes& now, void (*between_pieces)() = nullptr) {
    Put(now_, now);
    const CountedString name = CountedFromText("file");
    const CheckFinding finding = FindState({now_, static_cast<std::int64_t>(now.size()), &name},
                                           {saved_, saved_size_, &name}, between_pieces);
    EXPECT_EQ(TakeIoError(), kIoNone);
    return finding;
  }

 private:
  static void Put(int descriptor, const Bytes& bytes) {
    ASSERT_EQ(ftruncate(descriptor, 0), 0);
    ASSERT_EQ(pwrite(descriptor, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }

  int saved_ = memfd_create("saved", MFD_CLOEXEC);
  int now_ = memfd_create("now", MFD_CLOEXEC);
  std::int64_t saved_size_ = 0;
};

CheckFinding Found(const Bytes& saved, const Bytes& now, void (*between_pieces)() = nullptr) {
  static Comparison comparison;
  comparison.Save(saved);
  return comparison.Against(now, between_pieces);
}

std::string Shown(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Files of 0 to 5 entries over the values "AAAA" and "BBBB", with no trailing piece or one of
// 1 or 3 bytes; each state of each, and each of them with one byte changed.
TEST(CheckState, NamesTheNearestStateOfEveryFileOverTwoEntryValues) {
  int compared = 0;
  for (std::size_t slots = 0; slots <= 5; ++slots) {
    for (unsigned pattern = 0; pattern < (1u << slots); ++pattern) {
      for (const std::size_t piece : {0u, 1u, 3u}) {
        Bytes saved;
        for (std::size_t i = 0; i < slots; ++i) {
          const char value = (pattern >> i & 1) != 0 ? 'B' : 'A';
          saved.insert(saved.end(), 4, static_cast<std::uint8_t>(value));
        }
        saved.insert(saved.end(), piece, 'p');
        std::vector<Bytes> candidates;
        for (const auto& [expected, bytes] : StatesByNearness(saved)) {
          candidates.push_back(bytes);
          if (bytes.empty()) continue;
          Bytes touched = bytes;
          touched[touched.size() / 2] ^= 0x20;
          candidates.push_back(touched);
        }
        candidates.push_back({});
        for (const Bytes& now : candidates) {
          ASSERT_EQ(Text(Found(saved, now)), ModelState(saved, now))
              << "saved " << Shown(saved) << ", now " << Shown(now);
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// Distinct entries over more than one piece of the comparison (64 KiB): the boundary between
// moved and unmoved entries is found wherever it lies.
TEST(CheckState, FindsTheMovesOfALargeFileAcrossPieces) {
  std::vector<std::uint32_t> values(40000);
  for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
  const Bytes saved = EntryBytes(values);
  for (const std::size_t moved : {1u, 16383u, 16384u, 16385u, 39998u}) {
    EXPECT_EQ(Text(Found(saved, Moved(saved, moved))),
              "interrupted, " + std::to_string(moved) + " of 39999 entries moved");
  }
  EXPECT_EQ(Text(Found(saved, Moved(saved, 39999))), "interrupted, every entry moved, not yet cut");
  EXPECT_EQ(Text(Found(saved, Runs(saved, 3))), "shifted 3 times");
  Bytes torn = Moved(saved, 20000);
  torn[4 * 30000] ^= 1;  // an unmoved entry changed as well
  EXPECT_EQ(Text(Found(saved, torn)), "changed otherwise");
}

// Every string of `length` entries over `values`.
std::vector<Bytes> AllFiles(const std::vector<Bytes>& values, std::size_t length) {
  std::vector<Bytes> files = {{}};
  for (std::size_t slot = 0; slot < length; ++slot) {
    std::vector<Bytes> longer;
    for (const Bytes& file : files) {
      for (const Bytes& value : values) {
        longer.push_back(file);
        longer.back().insert(longer.back().end(), value.begin(), value.end());
      }
    }
    files = std::move(longer);
  }
  return files;
}

Bytes Entry(char value) { return Bytes(4, static_cast<std::uint8_t>(value)); }

// The files to try against a saved file: every file of 0 .. `slots` entries over `values`
// (of the saved size with the saved piece, and with that piece changed where runs make the
// entries); where those are too many, every file that runs make and each with one slot's
// entry replaced by another value.
std::vector<Bytes> Candidates(const Bytes& saved, const std::vector<Bytes>& values,
                              const FileSet& reached) {
  const std::size_t slots = saved.size() / 4;
  const Bytes piece(saved.begin() + 4 * static_cast<long>(slots), saved.end());
  std::vector<Bytes> candidates;
  std::size_t every_file = 0;
  for (std::size_t now_slots = 0, count = 1; now_slots <= slots; ++now_slots) {
    every_file += count;
    count *= values.size();
  }
  if (every_file <= 5000) {
    for (std::size_t now_slots = 0; now_slots <= slots; ++now_slots) {
      for (const Bytes& file : AllFiles(values, now_slots)) candidates.push_back(file);
    }
  } else {
    for (const Bytes& file : reached) {
      for (std::size_t slot = 0; slot < file.size() / 4; ++slot) {
        for (const Bytes& value : values) {
          Bytes near = file;
          std::copy(value.begin(), value.end(), near.begin() + 4 * static_cast<long>(slot));
          candidates.push_back(near);
        }
      }
    }
  }
  if (piece.empty()) return candidates;
  for (std::size_t i = 0, count = candidates.size(); i < count; ++i) {
    if (candidates[i].size() != 4 * slots) continue;
    candidates[i].insert(candidates[i].end(), piece.begin(), piece.end());
    if (reached.count(candidates[i]) == 0) continue;
    Bytes other_piece = candidates[i];
    other_piece.back() ^= 1;
    candidates.push_back(other_piece);
  }
  return candidates;
}

// Runs over runs, of every kind and number, against every other file: the files that some
// history makes (found by trying every history until no new file comes) get a state of runs,
// the first of the states by nearness that gives those bytes, else changed by several runs;
// every other file of those sizes over those entries is changed otherwise. The model the
// end-to-end tests use, which reads files of any size, must say the same.
TEST(CheckState, NamesEveryFileThatRunsMakeAndNoOther) {
  const std::vector<Bytes> distinct = {Entry('a'), Entry('b'), Entry('c'),
                                       Entry('d'), Entry('e'), Entry('f')};
  std::vector<std::pair<Bytes, std::vector<Bytes>>> saved_files;  // with the values to try
  for (std::size_t slots = 0; slots <= distinct.size(); ++slots) {
    const std::vector<Bytes> values(distinct.begin(), distinct.begin() + static_cast<long>(slots));
    for (const std::size_t piece : {0u, 2u}) {
      Bytes saved;
      for (const Bytes& value : values) saved.insert(saved.end(), value.begin(), value.end());
      saved.insert(saved.end(), piece, 'p');
      saved_files.push_back({saved, values});
    }
  }
  const std::vector<std::vector<Bytes>> few_values = {{Entry('A'), Entry('B')},
                                                      {Entry('A'), Entry('B'), Entry('C')}};
  for (const std::vector<Bytes>& values : few_values) {
    for (std::size_t slots = 0; slots <= (values.size() == 2 ? 6u : 4u); ++slots) {
      for (const Bytes& file : AllFiles(values, slots)) {
        saved_files.push_back({file, values});
        if (slots > 3) continue;  // a piece shows the same on the smaller files
        saved_files.push_back({file, values});
        saved_files.back().first.push_back('p');
      }
    }
  }

  Comparison comparison;
  int reached_files = 0;
  int unreached_files = 0;
  for (const auto& [saved, values] : saved_files) {
    const FileSet reached = ReachedByRuns(saved);
    std::map<Bytes, std::string, ShorterFirst>
        nearest;  // the first state by nearness for each file
    for (const auto& [state, bytes] : StatesByNearness(saved)) nearest.insert({bytes, state});
    comparison.Save(saved);
    for (const Bytes& now : Candidates(saved, values, reached)) {
      const bool made = reached.count(now) != 0;
      const std::string expected = nearest.count(now) != 0 ? nearest.at(now)
                                   : made ? "changed by several runs, some cut short"
                                          : "changed otherwise";
      const std::string shown = "saved " + Shown(saved) + ", now " + Shown(now);
      ASSERT_EQ(Text(comparison.Against(now)), expected) << shown;
      ASSERT_EQ(ModelState(saved, now), expected) << shown;
      ASSERT_EQ(MadeByRuns(saved, now), made) << shown;
      ++(made ? reached_files : unreached_files);
    }
  }
  EXPECT_GT(reached_files, 1000);
  EXPECT_GT(unreached_files, 10000);
}

int pieces_read = 0;
void CountPiece() { ++pieces_read; }

// A large file of long runs of zeros (most users never read a base) between a few distinct
// entries, some of them where one piece of the comparison (64 KiB) ends and the next begins:
// each history of runs is found as such, the same bytes with one slot of a run of zeros moved
// to the next run are not, and each file is read a few times over at most, however long its
// runs.
TEST(CheckState, FindsRunsOverRunsInALargeFileOfRepeatedEntries) {
  constexpr std::size_t kSlots = 100000;
  constexpr std::size_t kPiece = 16384;
  std::vector<std::uint32_t> values(kSlots, 0);
  for (std::size_t i = 997; i < kSlots; i += 9973) values[i] = static_cast<std::uint32_t>(i);
  for (std::size_t i = kPiece - 3; i < kPiece + 3; ++i) values[i] = static_cast<std::uint32_t>(i);
  values.back() = 7;
  const Bytes saved = EntryBytes(values);
  struct History {
    const char* what;
    Bytes now;
  };
  const std::vector<History> histories = {
      {"cut short, then whole", Runs(Moved(saved, 50000), 1)},
      {"whole, then cut short at the end of a piece", Moved(Runs(saved, 1), kPiece - 1)},
      {"cut short twice", Moved(Moved(saved, 70000), kPiece)},
      {"cut short after every move, then whole twice", Runs(Moved(saved, kSlots - 1), 2)},
      {"cut short, whole, cut short", Moved(Runs(Moved(saved, 3), 1), 99990)},
  };
  for (const History& history : histories) {
    SCOPED_TRACE(history.what);
    pieces_read = 0;
    EXPECT_EQ(Text(Found(saved, history.now, CountPiece)),
              "changed by several runs, some cut short");
    const int pieces_a_pass = static_cast<int>((kSlots + kPiece - 1) / kPiece);
    EXPECT_LE(pieces_read, 4 * pieces_a_pass + 4);

    // The last run of zeros but one made a slot shorter and the last a slot longer: the
    // entries in their order, but no history of runs shortens a run of the saved file.
    Bytes shortened = history.now;
    auto zero = [&](std::size_t slot) {
      return std::all_of(shortened.begin() + 4 * static_cast<long>(slot),
                         shortened.begin() + 4 * static_cast<long>(slot + 1),
                         [](std::uint8_t byte) { return byte == 0; });
    };
    std::size_t nonzero = shortened.size() / 4 - 2;
    while (zero(nonzero)) --nonzero;
    ASSERT_TRUE(zero(nonzero - 1));
    std::swap_ranges(shortened.begin() + 4 * static_cast<long>(nonzero - 1),
                     shortened.begin() + 4 * static_cast<long>(nonzero),
                     shortened.begin() + 4 * static_cast<long>(nonzero));
    EXPECT_EQ(ModelState(saved, shortened), "changed otherwise");
    EXPECT_EQ(Text(Found(saved, shortened)), "changed otherwise");
  }
}

// What a restore cut short leaves of `now`: the saved bytes written over it from the start, the
// first `written` of them, the file never shorter than it was.
Bytes PartWritten(const Bytes& saved, const Bytes& now, std::size_t written) {
  Bytes file = now;
  if (file.size() < written) file.resize(written);
  std::copy(saved.begin(), saved.begin() + static_cast<long>(written), file.begin());
  return file;
}

// A restore cut short in a file of a run's state, after any number of whole entries (or with
// only the trailing piece missing): the same restore, run again, must take it for a file to
// put back, a run's state or one partly put back; and no other file of those sizes over those
// entries is taken for one partly put back.
TEST(CheckState, KnowsEveryFileThatARestoreCutShortLeavesAndNoOther) {
  const std::vector<std::vector<Bytes>> value_sets = {{Entry('A'), Entry('B')},
                                                      {Entry('A'), Entry('B'), Entry('C')}};
  Comparison comparison;
  int part_written = 0;
  int others = 0;
  for (const std::vector<Bytes>& values : value_sets) {
    for (std::size_t slots = 0; slots <= (values.size() == 2 ? 5u : 4u); ++slots) {
      for (const Bytes& entries : AllFiles(values, slots)) {
        for (const std::size_t piece : {0u, 2u}) {
          Bytes saved = entries;
          saved.insert(saved.end(), piece, 'p');
          FileSet left_by_restores;
          for (const Bytes& now : ReachedByRuns(saved)) {
            if (now == saved) continue;
            for (std::size_t written = 0; written <= saved.size(); written += 4) {
              left_by_restores.insert(PartWritten(saved, now, written));
            }
            left_by_restores.insert(PartWritten(saved, now, saved.size()));
          }
          comparison.Save(saved);
          const CountedString name = CountedFromText("file");
          const int saved_descriptor = memfd_create("saved", MFD_CLOEXEC);
          ASSERT_EQ(pwrite(saved_descriptor, saved.data(), saved.size(), 0),
                    static_cast<ssize_t>(saved.size()));
          const int now_descriptor = memfd_create("now", MFD_CLOEXEC);
          // PartlyPutBack's answer, and the state the check and the restore name.
          CheckFinding named;
          auto partly = [&](const Bytes& now) {
            EXPECT_EQ(ftruncate(now_descriptor, 0), 0);
            EXPECT_EQ(pwrite(now_descriptor, now.data(), now.size(), 0),
                      static_cast<ssize_t>(now.size()));
            const CheckedBytes live{now_descriptor, static_cast<std::int64_t>(now.size()), &name};
            const CheckedBytes copy{saved_descriptor, static_cast<std::int64_t>(saved.size()),
                                    &name};
            const bool found = PartlyPutBack(live, copy);
            named = FindStateOrPartlyPutBack(live, copy);
            EXPECT_EQ(TakeIoError(), kIoNone);
            return found;
          };
          for (const Bytes& now : left_by_restores) {
            const std::string shown = "saved " + Shown(saved) + ", now " + Shown(now);
            const std::string state = Text(comparison.Against(now));
            if (now == saved) continue;
            const bool found = partly(now);
            ASSERT_TRUE(state != "changed otherwise" || found) << shown;
            // A run's state first; partly put back only where none fits.
            EXPECT_EQ(Text(named), state == "changed otherwise"
                                       ? "partly put back by a restore cut short"
                                       : state)
                << shown;
            ++part_written;
          }
          for (std::size_t now_slots = 0; now_slots <= slots; ++now_slots) {
            for (Bytes now : AllFiles(values, now_slots)) {
              for (const bool with_piece : {false, true}) {
                if (with_piece) {
                  if (piece == 0) continue;  // a piece after fewer slots too: no run leaves one
                  now.insert(now.end(), piece, 'p');
                }
                if (left_by_restores.count(now) != 0) continue;
                ASSERT_FALSE(partly(now)) << "saved " << Shown(saved) << ", now " << Shown(now);
                EXPECT_EQ(Text(named), Text(comparison.Against(now)));
                ++others;
              }
            }
          }
          close(now_descriptor);
          close(saved_descriptor);
        }
      }
    }
  }
  EXPECT_GT(part_written, 1000);
  EXPECT_GT(others, 1000);
}

}  // namespace
}  // namespace tolvanex_test
