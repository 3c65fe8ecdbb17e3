// RecordFile rules the BBS files depend on: whole records only, short reads, closed files.
#include "platform/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/io_error.h"
#include "platform/record_lock.h"
#include "platform/record_look.h"
#include "platform/record_open.h"
#include "support/bbs_fixture.h"

namespace tolvanex_test {
namespace {

RecordFile OpenedFile(const std::string& path, std::int32_t record_size) {
  RecordFile file;
  BindName(file, CountedFromText(path));
  OpenExisting(file, record_size);
  EXPECT_EQ(TakeIoError(), kIoNone) << path;
  return file;
}

TEST(RecordFile, CountsOnlyWholeRecordsAndEndsAfterTheLastWholeOne) {
  TempDirectory dir;
  const std::string path = dir.File("list.dat");
  WriteFileBytes(path, Bytes(2 * 290 + 100, 'r'));  // two records and a piece
  RecordFile file = OpenedFile(path, 290);

  EXPECT_EQ(RecordCount(file), 2);
  std::uint8_t record[290];
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(AtEnd(file)) << "before record " << i;
    ReadRecord(file, record);
    EXPECT_EQ(TakeIoError(), kIoNone);
  }
  EXPECT_TRUE(AtEnd(file)) << "the trailing piece is not a record";
  EXPECT_EQ(TakeIoError(), kIoNone);
  CloseFile(file);
}

TEST(RecordFile, ShortReadSets100) {
  TempDirectory dir;
  const std::string path = dir.File("tarvix.dat");
  WriteFileBytes(path, Bytes(1000, 'c'));
  RecordFile file = OpenedFile(path, 1860);

  std::uint8_t record[1860];
  ReadRecord(file, record);
  EXPECT_EQ(TakeIoError(), kIoShortRead);
  CloseFile(file);
}

TEST(RecordFile, OperationOnAClosedFileSets103) {
  TempDirectory dir;
  const std::string path = dir.File("entries.sql");
  WriteFileBytes(path, EntryBytes({"AAAA", "BBBB"}));
  RecordFile file = OpenedFile(path, 4);
  CloseFile(file);

  std::uint8_t entry[4] = {};
  ReadRecord(file, entry);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "ReadRecord";
  WriteRecord(file, entry);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "WriteRecord";
  RecordCount(file);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "RecordCount";
  AtEnd(file);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "AtEnd";
  TruncateHere(file);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "TruncateHere";
  FlushData(file);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "FlushData";
  FlushFile(file);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "FlushFile";
  EXPECT_NE(LockExclusive(file), FileLock::kTaken);
  EXPECT_EQ(TakeIoError(), kIoNotOpen) << "LockExclusive";
  EXPECT_EQ(ReadEntries(path), (std::vector<std::string>{"AAAA", "BBBB"}));
}

// The lock belongs to the open file, whatever name reached it and however it was opened, and
// goes with its close.
TEST(RecordFile, ALockIsHeldUntilTheFileIsClosed) {
  TempDirectory dir;
  const std::string path = dir.File("mbases.dat");
  WriteFileBytes(path, Bytes(290, 'r'));
  ASSERT_EQ(symlink(path.c_str(), dir.File("link.dat").c_str()), 0);
  RecordFile first = OpenedFile(path, 290);
  RecordFile second = OpenedFile(dir.File("link.dat"), 290);
  RecordFile looking;
  BindName(looking, CountedFromText(path));
  OpenToLook(looking, 290);
  ASSERT_EQ(TakeIoError(), kIoNone);

  EXPECT_EQ(LockExclusive(first), FileLock::kTaken);
  EXPECT_EQ(LockExclusive(first), FileLock::kTaken) << "asked again by its holder";
  EXPECT_EQ(LockExclusive(second), FileLock::kHeld);
  EXPECT_EQ(LockExclusive(looking), FileLock::kHeld);
  CloseFile(first);
  EXPECT_EQ(LockExclusive(looking), FileLock::kTaken);
  EXPECT_EQ(LockExclusive(second), FileLock::kHeld);
  CloseFile(looking);
  EXPECT_EQ(LockExclusive(second), FileLock::kTaken);
  EXPECT_EQ(TakeIoError(), kIoNone) << "a lock that cannot be had is no error";
  CloseFile(second);
}

// Shared locks share with each other, and with no exclusive one, either way round.
TEST(RecordFile, SharedLocksShutOutOnlyAnExclusiveOne) {
  TempDirectory dir;
  const std::string path = dir.File("mbases.dat");
  WriteFileBytes(path, Bytes(290, 'r'));
  RecordFile first = OpenedFile(path, 290);
  RecordFile second = OpenedFile(path, 290);
  RecordFile writer = OpenedFile(path, 290);

  EXPECT_EQ(LockShared(first), FileLock::kTaken);
  EXPECT_EQ(LockShared(second), FileLock::kTaken);
  EXPECT_EQ(LockExclusive(writer), FileLock::kHeld);
  CloseFile(first);
  CloseFile(second);
  EXPECT_EQ(LockExclusive(writer), FileLock::kTaken);
  RecordFile third = OpenedFile(path, 290);
  EXPECT_EQ(LockShared(third), FileLock::kHeld);
  CloseFile(third);
  CloseFile(writer);
}

// A FIFO answers both flushes with EINVAL, as file systems that cannot flush do: not an error.
TEST(RecordFile, FlushesSetNoErrorWhereThereIsNothingToFlush) {
  TempDirectory dir;
  // A regular file of a file system that keeps nothing to flush: fsync answers EINVAL there.
  const std::string special = "/proc/self/comm";
  const std::string path = dir.File("written.sql");
  WriteFileBytes(path, EntryBytes({"AAAA", "BBBB"}));
  for (const std::string& name : {special, path}) {
    RecordFile file = OpenedFile(name, 4);
    FlushData(file);
    EXPECT_EQ(TakeIoError(), kIoNone) << name << ": FlushData";
    FlushFile(file);
    EXPECT_EQ(TakeIoError(), kIoNone) << name << ": FlushFile";
    CloseFile(file);
  }
}

TEST(RecordFile, OpeningWhatIsNotAnOpenableFileSetsAnError) {
  TempDirectory dir;
  const std::string directory = dir.File("mbases.dat");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  struct Case {
    std::string name;
    IoError expected;
  };
  const Case cases[] = {
      {directory, 5},                // a directory of that name
      {dir.File("missing.dat"), 2},  // never created
      {dir.File("missing/sub.dat"), 2},
      {std::string("a\0b", 3), 218},  // a NUL cannot reach the system
  };
  for (const Case& c : cases) {
    RecordFile file;
    BindName(file, CountedFromText(c.name));
    OpenExisting(file, 4);
    EXPECT_EQ(TakeIoError(), c.expected) << c.name;
    EXPECT_FALSE(file.is_open) << c.name;
  }
}

// A pipe or a device is refused before any open: the open would block on a pipe with no
// writer, and a device may act on a mere open. The look refuses them alike.
TEST(RecordFile, OnlyRegularFilesAreOpened) {
  TempDirectory dir;
  const std::string fifo = dir.File("fifo.sql");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string device_link = dir.File("null.sql");
  ASSERT_EQ(symlink("/dev/null", device_link.c_str()), 0);
  for (const std::string& name : {fifo, device_link}) {
    for (const auto open : {OpenExisting, OpenToLook}) {
      RecordFile file;
      BindName(file, CountedFromText(name));
      open(file, 4);
      EXPECT_NE(TakeIoError(), kIoNone) << name;
      EXPECT_EQ(file.refusal, OpenRefusal::kNotRegular) << name;
      EXPECT_FALSE(file.is_open) << name;
    }
  }
}

// The name turns into a pipe between the look at its type and the open: the open reaches the
// pipe without blocking on it and refuses it once its descriptor shows what it is.
TEST(RecordFile, AFileTurnedIntoAPipeAfterItsLookUpIsRefused) {
  TempDirectory dir;
  const std::string path = dir.File("swapped.sql");
  for (const auto open_looked_up : {OpenLookedUp, LookLookedUp}) {
    WriteFileBytes(path, EntryBytes({"AAAA", "BBBB"}));
    RecordFile file;
    BindName(file, CountedFromText(path));
    LookUp(file, 4);
    ASSERT_EQ(TakeIoError(), kIoNone);
    ASSERT_TRUE(file.found.regular);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);

    open_looked_up(file);

    EXPECT_NE(TakeIoError(), kIoNone);
    EXPECT_EQ(file.refusal, OpenRefusal::kNotRegular);
    EXPECT_FALSE(file.is_open);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

}  // namespace
}  // namespace tolvanex_test
