// The set of files a run has dealt with: each identity found again with the record that
// reached it first, none confused with another, none lost as the table grows, and look-ups
// that stay short however the identities fall.
#include "lastread/repaired_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tolvanex_test {
namespace {

// Frees the table when the test ends, also when it fails.
struct Table {
  RepairedFiles done;
  ~Table() { ForgetRepairedFiles(done); }
};

FileIdentity File(std::uint64_t device, std::uint64_t inode) { return {device, inode, true}; }

TEST(RepairedFiles, AnEmptyTableKnowsNoFileAndTakesNoneWithoutRoom) {
  Table table;
  EXPECT_EQ(EarlierRecordOf(table.done, File(1, 2)), 0);
  EXPECT_FALSE(NoteRepaired(table.done, File(1, 2), 1));
  EXPECT_EQ(MakeRoomFor(table.done, 0), RoomForFiles::kMade);
  EXPECT_FALSE(NoteRepaired(table.done, File(1, 2), 1));
}

// Identities that share a half, or whose halves are swapped, are different files.
TEST(RepairedFiles, FilesThatShareAnInodeOrADeviceAreToldApart) {
  const struct {
    std::uint64_t device, inode;
  } files[] = {{1, 100},
               {2, 100},
               {1, 101},
               {100, 1},
               {0, 0},
               {UINT64_MAX, 100},
               {1, UINT64_MAX},
               {0x100000000u, 100},
               {0x100000001u, 100}};
  Table table;
  ASSERT_EQ(MakeRoomFor(table.done, 1), RoomForFiles::kMade);
  std::int64_t record = 0;
  for (const auto& file : files) {
    // Each one absent until it is noted, though its look-alikes are there.
    EXPECT_EQ(EarlierRecordOf(table.done, File(file.device, file.inode)), 0)
        << file.device << ":" << file.inode;
    ASSERT_EQ(MakeRoomFor(table.done, record + 1), RoomForFiles::kMade);
    ASSERT_TRUE(NoteRepaired(table.done, File(file.device, file.inode), ++record));
  }
  record = 0;
  for (const auto& file : files) {
    EXPECT_EQ(EarlierRecordOf(table.done, File(file.device, file.inode)), ++record)
        << file.device << ":" << file.inode;
  }
  EXPECT_EQ(table.done.count, std::size(files));
}

TEST(RepairedFiles, AFileNotedAgainKeepsTheRecordThatReachedItFirst) {
  Table table;
  ASSERT_EQ(MakeRoomFor(table.done, 3), RoomForFiles::kMade);
  ASSERT_TRUE(NoteRepaired(table.done, File(8, 9), 4));
  ASSERT_TRUE(NoteRepaired(table.done, File(8, 9), 7));
  EXPECT_EQ(EarlierRecordOf(table.done, File(8, 9)), 4);
  EXPECT_EQ(table.done.count, 1u);
}

// Room made for a few files, then grown one file at a time far past it: every file noted is
// found with its record after every growth, and none that was not noted is found.
TEST(RepairedFiles, GrowingLosesNoFileAndInventsNone) {
  constexpr std::int64_t kFiles = 100000;
  Table table;
  ASSERT_EQ(MakeRoomFor(table.done, 2), RoomForFiles::kMade);
  std::vector<std::size_t> sizes_seen;
  for (std::int64_t i = 1; i <= kFiles; ++i) {
    ASSERT_EQ(MakeRoomFor(table.done, i), RoomForFiles::kMade);
    if (sizes_seen.empty() || sizes_seen.back() != table.done.slot_count) {
      sizes_seen.push_back(table.done.slot_count);
    }
    // Several devices, inodes in runs, as files lie on a BBS's disks.
    const auto device = static_cast<std::uint64_t>(i % 3);
    const auto inode = static_cast<std::uint64_t>(i / 3 + 12);
    ASSERT_TRUE(NoteRepaired(table.done, File(device, inode), i)) << i;
  }
  EXPECT_GT(sizes_seen.size(), 10u) << "the table should have grown many times";
  EXPECT_EQ(table.done.count, static_cast<std::size_t>(kFiles));
  for (std::int64_t i = 1; i <= kFiles; ++i) {
    const auto device = static_cast<std::uint64_t>(i % 3);
    const auto inode = static_cast<std::uint64_t>(i / 3 + 12);
    ASSERT_EQ(EarlierRecordOf(table.done, File(device, inode)), i) << i;
    ASSERT_EQ(EarlierRecordOf(table.done, File(device + 3, inode)), 0) << i;
    ASSERT_EQ(EarlierRecordOf(table.done, File(device, inode + kFiles)), 0) << i;
  }
}

TEST(RepairedFiles, TheTableIsAtMostHalfFullAndTakesNoFileBeyondItsRoom) {
  Table table;
  ASSERT_EQ(MakeRoomFor(table.done, 1000), RoomForFiles::kMade);
  const std::size_t slots = table.done.slot_count;
  EXPECT_GE(slots, 2000u);
  EXPECT_EQ(slots & (slots - 1), 0u) << "a power of two";
  std::int64_t record = 0;
  while (NoteRepaired(table.done, File(5, static_cast<std::uint64_t>(record) + 1), record + 1)) {
    ++record;
  }
  EXPECT_EQ(record, static_cast<std::int64_t>(slots / 2));
  EXPECT_EQ(table.done.slot_count, slots) << "noting never grows the table";
}

// The longest run of occupied slots bounds every look-up's probe. It stays short when many
// files share an inode on different devices, or a device with consecutive inodes.
TEST(RepairedFiles, LookUpsStayShortHoweverTheIdentitiesFall) {
  constexpr std::uint64_t kFiles = 20000;
  const struct {
    const char* what;
    FileIdentity (*file)(std::uint64_t i);
  } layouts[] = {
      {"one inode on many devices", [](std::uint64_t i) { return File(i, 2); }},
      {"consecutive inodes on one device", [](std::uint64_t i) { return File(2049, i); }},
      {"inodes a page apart", [](std::uint64_t i) { return File(7, i * 4096); }},
      {"devices a power of two apart", [](std::uint64_t i) { return File(i << 32, 11); }},
  };
  for (const auto& layout : layouts) {
    Table table;
    ASSERT_EQ(MakeRoomFor(table.done, kFiles), RoomForFiles::kMade);
    for (std::uint64_t i = 0; i < kFiles; ++i) {
      ASSERT_TRUE(NoteRepaired(table.done, layout.file(i), static_cast<std::int64_t>(i) + 1));
    }
    std::size_t longest = 0;
    std::size_t run = 0;
    // Twice round, so that a run that wraps past the end is measured whole.
    for (std::size_t i = 0; i < 2 * table.done.slot_count; ++i) {
      run = table.done.slots[i % table.done.slot_count].record != 0 ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    EXPECT_LT(longest, 64u) << layout.what;
  }
}

TEST(RepairedFiles, ABaseListBeyondTheBoundIsRefusedAsSuchAndLeavesTheTable) {
  Table table;
  ASSERT_EQ(MakeRoomFor(table.done, 4), RoomForFiles::kMade);
  ASSERT_TRUE(NoteRepaired(table.done, File(1, 1), 3));
  const std::size_t slots = table.done.slot_count;
  EXPECT_EQ(MakeRoomFor(table.done, kMostFilesTold + 1), RoomForFiles::kBeyondBound);
  EXPECT_EQ(MakeRoomFor(table.done, INT64_MAX), RoomForFiles::kBeyondBound);
  EXPECT_EQ(MakeRoomForBaseList(table.done, kMostBaseRecords + 1), RoomForFiles::kBeyondBound);
  EXPECT_EQ(MakeRoomForBaseList(table.done, INT64_MAX), RoomForFiles::kBeyondBound);
  EXPECT_EQ(table.done.slot_count, slots);
  EXPECT_EQ(EarlierRecordOf(table.done, File(1, 1)), 3);
}

// The room made for a base list holds a file per record and the room beyond it, however the
// count falls against the table's powers of two, before any further room is asked.
TEST(RepairedFiles, TheRoomForABaseListHoldsAFilePerRecordAndTheRoomBeyond) {
  const std::int64_t counts[] = {0, 1, 7, 8, 1000, 1024, 4096 - kRoomBeyondBaseRecords};
  for (const std::int64_t records : counts) {
    Table table;
    ASSERT_EQ(MakeRoomForBaseList(table.done, records), RoomForFiles::kMade) << records;
    const std::size_t slots = table.done.slot_count;
    for (std::int64_t file = 1; file <= records + kRoomBeyondBaseRecords; ++file) {
      ASSERT_TRUE(NoteRepaired(table.done, File(3, static_cast<std::uint64_t>(file)), file))
          << records << " records, file " << file;
    }
    EXPECT_EQ(table.done.slot_count, slots) << records;
  }
}

}  // namespace
}  // namespace tolvanex_test
