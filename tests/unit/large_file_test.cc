// Last-read files past 4 GiB: counted, read, written and cut at 64-bit offsets on every target,
// 32-bit ones included (where a 32-bit offset would fail the open with EOVERFLOW).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/record_open.h"
#include "support/bbs_fixture.h"

namespace tolvanex_test {
namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// The explicit 64-bit calls, so that the fixture is right whatever offsets the build uses.
bool PutAt(const std::string& path, std::int64_t offset, const char* bytes) {
  const int descriptor = open64(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const bool put = pwrite64(descriptor, bytes, std::strlen(bytes), offset) ==
                   static_cast<ssize_t>(std::strlen(bytes));
  return close(descriptor) == 0 && put;
}

std::string GetAt(const std::string& path, std::int64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  const int descriptor = open64(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return "(no open)";
  const ssize_t got = pread64(descriptor, bytes.data(), size, offset);
  close(descriptor);
  return got == static_cast<ssize_t>(size) ? bytes : "(short read)";
}

std::int64_t SizeOf(const std::string& path) {
  struct stat64 status {};
  return stat64(path.c_str(), &status) == 0 ? status.st_size : -1;
}

TEST(LargeRecordFile, EntriesPast4GiBAreCountedReadWrittenAndCut) {
  TempDirectory dir;
  const std::string path = dir.File("general.sql");
  // Sparse: 5 GiB of holes between the first entries and the last.
  const std::int64_t size = 5 * kGiB + 3 * 4;
  ASSERT_TRUE(PutAt(path, 0, "AAAABBBB"));
  ASSERT_TRUE(PutAt(path, size - 4, "ZZZZ"));
  ASSERT_EQ(SizeOf(path), size);

  RecordFile file;
  BindName(file, CountedFromText(path));
  OpenExisting(file, 4);
  ASSERT_EQ(TakeIoError(), kIoNone) << "the open of a file past 4 GiB";
  const std::int64_t count = RecordCount(file);
  EXPECT_EQ(TakeIoError(), kIoNone);
  ASSERT_EQ(count, size / 4);

  std::uint8_t entry[4] = {};
  SeekRecord(file, count - 1);
  ReadRecord(file, entry);
  EXPECT_EQ(TakeIoError(), kIoNone);
  EXPECT_EQ(std::string(entry, entry + 4), "ZZZZ");

  SeekRecord(file, count - 2);
  WriteRecord(file, entry);
  EXPECT_EQ(TakeIoError(), kIoNone);
  TruncateHere(file);
  EXPECT_EQ(TakeIoError(), kIoNone);
  CloseFile(file);

  EXPECT_EQ(SizeOf(path), size - 4);
  EXPECT_EQ(GetAt(path, size - 8, 4), "ZZZZ");
  EXPECT_EQ(GetAt(path, 0, 8), "AAAABBBB") << "the start is untouched";
}

}  // namespace
}  // namespace tolvanex_test
