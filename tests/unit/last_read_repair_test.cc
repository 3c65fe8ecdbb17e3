// The shift of a Squish last-read file, in-process. A failing file operation ends the whole
// process, so only the paths that succeed or skip are driven here; failures are end-to-end.
#include "lastread/last_read_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bbsdata/last_read_visit.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/record_open.h"
#include "support/bbs_fixture.h"
#include "support/shift_model.h"

namespace tolvanex_test {
namespace {

// Binds the name, opens the file with 4-byte records and runs one whole shift. The ASSERT leaves
// only this helper when the open fails, so the calling test goes on and then also fails on the
// unchanged bytes.
void Repair(const std::string& name) {
  RecordFile file;
  BindName(file, CountedFromText(name));
  OpenExisting(file, 4);
  ASSERT_EQ(TakeIoError(), kIoNone) << name;
  ShiftLastReadFile(file);
  CloseFile(file);
}

// What the walk handed its action, for the cases that end in no repair.
LastReadVisit last_visit;
// Keeps a copy of the visit, because the test reads it only after the walk call has returned. The
// context pointer is ignored; the result goes through the shared last_visit.
void NoteVisit(void*, const LastReadVisit& visit) { last_visit = visit; }

struct RepairCase {
  const char* what;
  Bytes before;
  Bytes after;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case
// instead of a dump of the struct.
void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.what; }

class RepairBySize : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairBySize, ShiftsEntriesDownAndCutsOneEntry) {
  TempDirectory dir;
  const std::string file = dir.File("base.sql");
  WriteFileBytes(file, GetParam().before);

  Repair(file);

  EXPECT_EQ(ReadFileBytes(file), GetParam().after);
  EXPECT_EQ(TakeIoError(), kIoNone);
}

std::vector<RepairCase> RepairCases() {
  std::vector<RepairCase> cases;
  // Fewer than two whole entries: nothing to move, and the file keeps even a trailing piece.
  const Bytes seven = BytesOf("ABCDEFG");
  // Sizes 0 to 3 hold no whole entry and 4 to 7 hold one, with up to three bytes over; 8 is the
  // first size at which something moves.
  for (std::size_t size = 0; size <= 7; ++size) {
    const Bytes bytes(seven.begin(), seven.begin() + static_cast<std::ptrdiff_t>(size));
    cases.push_back({"untouched", bytes, bytes});
  }
  cases.push_back({"two entries", EntryBytes({"AAAA", "BBBB"}), EntryBytes({"BBBB"})});
  cases.push_back({"four entries", EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}),
                   EntryBytes({"BBBB", "CCCC", "DDDD"})});
  // Ten bytes are two whole entries and two bytes over. BBBB moves to offset 0 and the file is cut
  // to 4 bytes, so "xy" goes along with the old last entry.
  Bytes with_piece = EntryBytes({"AAAA", "BBBB"});
  with_piece.push_back('x');
  with_piece.push_back('y');
  cases.push_back({"piece goes with the cut", with_piece, EntryBytes({"BBBB"})});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RepairBySize, ::testing::ValuesIn(RepairCases()),
                         [](const ::testing::TestParamInfo<RepairCase>& case_info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores. The index keeps them unique even if two cases have the
                           // same length; the four-entry case becomes Case9_16Bytes.
                           return "Case" + std::to_string(case_info.index) + "_" +
                                  std::to_string(case_info.param.before.size()) + "Bytes";
                         });

// Both ends are included, so last must be below the largest 32-bit value or the loop would not
// end. The product wraps modulo 2^32, and since the multiplier is odd, different v give different
// entries: one dropped, doubled or out of place shows.
std::vector<std::uint32_t> Sequence(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t v = first; v <= last; ++v) values.push_back(v * 2654435761u);
  return values;
}

TEST(ShiftLastReadFile, ShiftsEveryEntryOfALongFileInOrder) {
  TempDirectory dir;
  const std::string file = dir.File("long.sql");
  WriteFileBytes(file, EntryBytes(Sequence(0, 4999)));

  Repair(file);

  EXPECT_EQ(ReadFileBytes(file), EntryBytes(Sequence(1, 4999)));
}

// The shift is not idempotent: ABCD becomes BCD and then CD, so running it again on a finished
// file loses a further entry.
TEST(ShiftLastReadFile, SecondRepairShiftsOneSlotFurther) {
  TempDirectory dir;
  const std::string file = dir.File("twice.sql");
  WriteFileBytes(file, EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));

  Repair(file);
  Repair(file);

  EXPECT_EQ(ReadEntries(file), (std::vector<std::string>{"CCCC", "DDDD"}));
}

TEST(VisitLastReadFile, HandsOnWhatCannotBeOpenedAsRefusedWithNoErrorPending) {
  TempDirectory dir;
  const std::string missing = dir.File("missing.sql");
  const std::string directory = dir.File("directory.sql");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  // The NUL is added as a one-character string, since a plain literal would be cut off at it when
  // converted.
  const std::string with_nul = dir.File("a") + std::string(1, '\0') + "b.sql";
  static RepairedFiles done;
  SquishBaseWalk walk;
  walk.last_read_file = NoteVisit;

  const struct {
    std::string name;
    OpenRefusal refusal;
  } cases[] = {{missing, OpenRefusal::kNotThere},
               {directory, OpenRefusal::kNotRegular},
               {with_nul, OpenRefusal::kNulInName}};
  for (const WalkMode mode : {WalkMode::kRepair, WalkMode::kLook}) {
    walk.mode = mode;
    for (const auto& c : cases) {
      // Cleared before each visit, so that a walk that never calls the action cannot pass on the
      // values left by the case before.
      last_visit = {};
      VisitLastReadFile(CountedFromText(c.name), 7, CountedFromText("mbases.dat"), done, walk);
      EXPECT_EQ(last_visit.record, 7);
      EXPECT_EQ(last_visit.refusal, c.refusal) << c.name;
      EXPECT_EQ(last_visit.file, nullptr);
      EXPECT_EQ(TakeIoError(), kIoNone) << "the failed open must not stay pending";
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "the repair must never create a file";
  EXPECT_TRUE(std::filesystem::is_directory(directory));
  // One table serves both modes and all three names, so zero here means that no refused file was
  // entered as repaired.
  EXPECT_EQ(done.count, 0u);
}

// A shift a stopped run left after K of its moves, finished from there: for every K of every
// size (a trailing piece too), what one whole shift makes of the bytes before it.
TEST(FinishShift, EndsAsOneWholeShiftFromEveryMoveAStoppedRunLeft) {
  TempDirectory dir;
  const std::string name = dir.File("base.sql");
  // The last set repeats values on purpose: in 7 7 8 7 the first move puts a 7 over a 7 and
  // changes no byte, so progress cannot be told from the contents and has to come from the count.
  for (const Bytes& saved : {EntryBytes({1u, 2u}), EntryBytes({1u, 2u, 3u, 4u, 5u}),
                             BytesOf("AAAABBBBCCCCxy"), EntryBytes({7u, 7u, 8u, 7u})}) {
    // N whole entries take N - 1 moves; the 14-byte set has three entries and so two moves.
    const std::size_t moves = saved.size() / 4 - 1;
    // The upper bound is included: with every move made, only the cut is still to be done.
    for (std::size_t moved = 0; moved <= moves; ++moved) {
      SCOPED_TRACE(std::to_string(saved.size()) + " bytes, " + std::to_string(moved) + " moved");
      WriteFileBytes(name, Moved(saved, moved));
      RecordFile file;
      BindName(file, CountedFromText(name));
      OpenExisting(file, 4);
      ASSERT_EQ(TakeIoError(), kIoNone);
      FinishShiftOfLastReadFile(file, static_cast<std::int64_t>(moved));
      CloseFile(file);
      // The expected bytes come from the saved ones, not from the half-moved file, so they are the
      // same for every value of moved.
      EXPECT_EQ(ReadFileBytes(name), Runs(saved, 1));
    }
  }
}

}  // namespace
}  // namespace tolvanex_test
