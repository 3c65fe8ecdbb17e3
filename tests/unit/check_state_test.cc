// The state of a last-read file against its saved copy: for every small file over two entry
// values (so entries repeat, as in real files) and every state a run can leave it in, the
// state found must be the nearest one that the model of the shift says gives those bytes.
#include "list/check_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
    case CheckState::kLeftAsItIs: return "left as it is";
    case CheckState::kChangedOtherwise: return "changed otherwise";
    case CheckState::kNotInBackup: return "not in the backup";
  }
  return "?";
}

CheckFinding Found(const Bytes& saved, const Bytes& now) {
  static const TempDirectory directory;  // one for every comparison: the files are rewritten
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
  EXPECT_EQ(Text(Found(saved, Moved(saved, 39999))),
            "interrupted, every entry moved, not yet cut");
  EXPECT_EQ(Text(Found(saved, Runs(saved, 3))), "shifted 3 times");
  Bytes torn = Moved(saved, 20000);
  torn[4 * 30000] ^= 1;  // an unmoved entry changed as well
  EXPECT_EQ(Text(Found(saved, torn)), "changed otherwise");
}

}  // namespace
}  // namespace tolvanex_test
