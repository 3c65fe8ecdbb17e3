// A last-read file past 4 GiB is repaired in place like any other, on 32-bit targets too. A
// whole repair of 5 GiB would take hours, so the fault library fails the fifth entry write with
// EIO: the run must stop with a disk error, and the first four entries must already be moved.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr const char* kEntries = "E000E001E002E003E004E005E006E007";

// A BBS of one Squish base, "general"; `size` bytes of last-read file, its first entries
// kEntries and its last "LAST", with a hole between them.
struct OneBaseBbs {
  TempDirectory directory;
  std::string sql = directory.File("general.sql");

  explicit OneBaseBbs(std::int64_t size) {
    const std::string root = directory.path() + "/";
    WriteConfig(directory.File("tarvix.dat"), root);
    WriteBaseList(directory.File("mbases.dat"), {{"general", root, 1}});
    // The explicit 64-bit calls, so that the fixture is right whatever offsets the build uses.
    const int descriptor = open64(sql.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(pwrite64(descriptor, kEntries, std::strlen(kEntries), 0),
              static_cast<ssize_t>(std::strlen(kEntries)));
    EXPECT_EQ(pwrite64(descriptor, "LAST", 4, size - 4), 4);
    close(descriptor);
  }

  std::string At(std::int64_t offset, std::size_t size) const {
    std::string bytes(size, '\0');
    const int descriptor = open64(sql.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = pread64(descriptor, bytes.data(), size, offset);
    close(descriptor);
    return got == static_cast<ssize_t>(size) ? bytes : "(unreadable)";
  }

  std::int64_t Size() const {
    struct stat64 status {};
    return stat64(sql.c_str(), &status) == 0 ? status.st_size : -1;
  }
};

pty_harness::PlainRunResult RunFailingAt(const OneBaseBbs& bbs, long fail_at,
                                         const std::string& log) {
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.directory.path();
  options.input_bytes = std::string("y");
  options.limit_ms = 120000;  // generous for emulated targets; the run itself is short
  options.command = {pty_harness::ProductBinary()};
  options.environment = {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_LOG=" + log,
                         "TOLVANEX_FAULT_AT=" + std::to_string(fail_at),
                         "TOLVANEX_FAULT_KIND=" + std::to_string(EIO)};
  return pty_harness::RunPlain(options);
}

// The number of the n-th counted pwrite into general.sql in a call log; 0 when there is none.
long NthWriteOfTheLastReadFile(const std::string& log, int n) {
  std::ifstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    long number = 0;
    std::string call;
    std::string path;
    fields >> number >> call >> path;
    if (call == "pwrite" && path.ends_with("/general.sql") && --n == 0) return number;
  }
  return 0;
}

TEST(LargeLastReadFile, RepairPast4GiBMovesTheFirstEntriesUntilTheFault) {
  // Which counted call is the fifth entry write: learnt from a small run of the same BBS.
  long fifth_write = 0;
  {
    const OneBaseBbs small(4 * 16);
    const std::string log = small.directory.File("calls.log");
    const pty_harness::PlainRunResult run = RunFailingAt(small, 0, log);
    ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << "\n" << run.errors;
    fifth_write = NthWriteOfTheLastReadFile(log, 5);
    ASSERT_GT(fifth_write, 0) << "no fifth entry write in the small run";
  }

  const std::int64_t size = 5 * kGiB + 4 * 8;
  const OneBaseBbs large(size);
  const std::string log = large.directory.File("calls.log");
  const pty_harness::PlainRunResult run = RunFailingAt(large, fifth_write, log);

  EXPECT_TRUE(run.status.ExitedWith(101)) << run.status.Describe() << "\n" << run.errors;
  EXPECT_NE(run.output.find("Runtime error 101 at 0x"), std::string::npos) << run.output;
  EXPECT_EQ(large.At(0, 32), "E001E002E003E004E004E005E006E007")
      << "four entries moved, the fifth write failed";
  EXPECT_EQ(large.At(size - 4, 4), "LAST");
  EXPECT_EQ(large.Size(), size) << "not cut: the repair stopped before the end";
}

}  // namespace
}  // namespace tolvanex_test
