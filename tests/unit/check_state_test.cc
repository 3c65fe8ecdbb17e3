// The state of a last-read file against its saved copy: for every small file over two entry
// values (so entries repeat, as in real files) and every state a run can leave it in, the
// state found must be the nearest one that the model of the shift says gives those bytes.
#include "list/check_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "support/bbs_fixture.h"

namespace tolvanex_test {
namespace {

// The model: a run moves entry i to slot i-1 for i = 1..n-1, one at a time, then cuts.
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
    if (slots < 2) break;
    bytes = Moved(bytes, slots - 1);
    bytes.resize(4 * (slots - 1));
  }
  return bytes;
}

struct Expected {
  CheckState state;
  std::int64_t runs = 0;
  std::int64_t moved = 0;
};

// Every state in order of nearness to the saved bytes, with the bytes it gives.
std::vector<std::pair<Expected, Bytes>> StatesByNearness(const Bytes& saved) {
  const std::size_t slots = saved.size() / 4;
  std::vector<std::pair<Expected, Bytes>> states;
  if (slots < 2) {
    states.push_back({{CheckState::kLeftAsItIs}, saved});
    return states;
  }
  states.push_back({{CheckState::kAsInBackup}, saved});
  for (std::size_t k = 1; k <= slots - 1; ++k) {
    states.push_back({{CheckState::kInterrupted, 0, static_cast<std::int64_t>(k)}, Moved(saved, k)});
  }
  states.push_back({{CheckState::kRepairedOnce, 1}, Runs(saved, 1)});
  for (int runs = 2; runs < static_cast<int>(slots); ++runs) {
    states.push_back({{CheckState::kShifted, runs}, Runs(saved, runs)});
  }
  return states;
}

Expected ModelState(const Bytes& saved, const Bytes& now) {
  for (const auto& [expected, bytes] : StatesByNearness(saved)) {
    if (bytes == now) return expected;
  }
  return {CheckState::kChangedOtherwise};
}

CheckFinding Found(const Bytes& saved, const Bytes& now) {
  TempDirectory directory;
  WriteFileBytes(directory.File("saved"), saved);
  WriteFileBytes(directory.File("now"), now);
  const CountedString name = CountedFromText("file");
  CheckedBytes saved_file{open(directory.File("saved").c_str(), O_RDONLY | O_CLOEXEC),
                          static_cast<std::int64_t>(saved.size()), &name};
  CheckedBytes now_file{open(directory.File("now").c_str(), O_RDONLY | O_CLOEXEC),
                        static_cast<std::int64_t>(now.size()), &name};
  const CheckFinding finding = FindState(now_file, saved_file);
  close(saved_file.descriptor);
  close(now_file.descriptor);
  EXPECT_EQ(TakeIoError(), kIoNone);
  return finding;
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
          const Expected expected = ModelState(saved, now);
          const CheckFinding found = Found(saved, now);
          SCOPED_TRACE("saved " + Shown(saved) + ", now " + Shown(now));
          ASSERT_EQ(found.state, expected.state);
          if (expected.state == CheckState::kShifted) {
            EXPECT_EQ(found.runs, expected.runs);
          }
          if (expected.state == CheckState::kInterrupted) {
            EXPECT_EQ(found.moved, expected.moved);
            EXPECT_EQ(found.moves, static_cast<std::int64_t>(slots) - 1);
          }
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
  for (const std::size_t moved : {1u, 16383u, 16384u, 16385u, 39998u, 39999u}) {
    const CheckFinding found = Found(saved, Moved(saved, moved));
    EXPECT_EQ(found.state, CheckState::kInterrupted) << moved;
    EXPECT_EQ(found.moved, static_cast<std::int64_t>(moved));
    EXPECT_EQ(found.moves, 39999);
  }
  EXPECT_EQ(Found(saved, Runs(saved, 3)).runs, 3);
  Bytes torn = Moved(saved, 20000);
  torn[4 * 30000] ^= 1;  // an unmoved entry changed as well
  EXPECT_EQ(Found(saved, torn).state, CheckState::kChangedOtherwise);
}

}  // namespace
}  // namespace tolvanex_test
