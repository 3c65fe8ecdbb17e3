// The shift of a Squish last-read file, in-process. A failing file operation ends the whole
// process, so only the paths that succeed or skip are driven here; failures are end-to-end.
#include "lastread/last_read_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "support/bbs_fixture.h"

namespace tolvanex_test {
namespace {

void Repair(const std::string& file) { RepairLastReadFile(CountedFromText(file)); }

struct RepairCase {
  const char* what;
  Bytes before;
  Bytes after;
};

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
  for (std::size_t size = 0; size <= 7; ++size) {
    const Bytes bytes(seven.begin(), seven.begin() + static_cast<std::ptrdiff_t>(size));
    cases.push_back({"untouched", bytes, bytes});
  }
  cases.push_back({"two entries", EntryBytes({"AAAA", "BBBB"}), EntryBytes({"BBBB"})});
  cases.push_back({"four entries", EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}),
                   EntryBytes({"BBBB", "CCCC", "DDDD"})});
  Bytes with_piece = EntryBytes({"AAAA", "BBBB"});
  with_piece.push_back('x');
  with_piece.push_back('y');
  cases.push_back({"piece goes with the cut", with_piece, EntryBytes({"BBBB"})});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RepairBySize, ::testing::ValuesIn(RepairCases()),
                         [](const ::testing::TestParamInfo<RepairCase>& case_info) {
                           return "Case" + std::to_string(case_info.index) + "_" +
                                  std::to_string(case_info.param.before.size()) + "Bytes";
                         });

std::vector<std::uint32_t> Sequence(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t v = first; v <= last; ++v) values.push_back(v * 2654435761u);
  return values;
}

TEST(RepairLastReadFile, ShiftsEveryEntryOfALongFileInOrder) {
  TempDirectory dir;
  const std::string file = dir.File("long.sql");
  WriteFileBytes(file, EntryBytes(Sequence(0, 4999)));

  Repair(file);

  EXPECT_EQ(ReadFileBytes(file), EntryBytes(Sequence(1, 4999)));
}

TEST(RepairLastReadFile, SecondRepairShiftsOneSlotFurther) {
  TempDirectory dir;
  const std::string file = dir.File("twice.sql");
  WriteFileBytes(file, EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));

  Repair(file);
  Repair(file);

  EXPECT_EQ(ReadEntries(file), (std::vector<std::string>{"CCCC", "DDDD"}));
}

TEST(RepairLastReadFile, SkipsInSilenceWhatCannotBeOpened) {
  TempDirectory dir;
  const std::string missing = dir.File("missing.sql");
  const std::string directory = dir.File("directory.sql");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);

  Repair(missing);
  EXPECT_EQ(TakeIoError(), kIoNone) << "the failed open must not stay pending";
  EXPECT_FALSE(std::filesystem::exists(missing)) << "the repair must never create a file";

  Repair(directory);
  EXPECT_EQ(TakeIoError(), kIoNone);
  EXPECT_TRUE(std::filesystem::is_directory(directory));
}

}  // namespace
}  // namespace tolvanex_test
