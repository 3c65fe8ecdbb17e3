// One run at a time: a run holds a lock on the base list from its open to its close, and a
// second run that meets it changes nothing. tolvanex-list meets the same lock and names it as
// the stop a run would meet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

const std::string kPrompt = "Run this program? (Y/N): ";
// Generous: the large file takes seconds to shift, minutes under valgrind on a busy machine.
constexpr int kLongWaitMs = 240000;
// Large enough that the first run is still shifting it when the second one reaches the list.
constexpr std::uint32_t kLargeEntries = 1000000;

std::vector<std::uint32_t> Numbers(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> numbers(count);
  for (std::uint32_t i = 0; i < count; ++i) numbers[i] = first + i;
  return numbers;
}

// What one run makes of a last-read file: the first entry gone, from two entries on.
Bytes ShiftedOnce(Bytes bytes) {
  if (bytes.size() >= 8) bytes.erase(bytes.begin(), bytes.begin() + 4);
  return bytes;
}

// The first entry of a file, read alone: the large file is looked at every few milliseconds.
Bytes FirstEntry(const std::string& file) {
  Bytes entry(4, 0);
  std::ifstream stream(file, std::ios::binary);
  stream.read(reinterpret_cast<char*>(entry.data()), 4);
  return entry;
}

// Waits until the first entry of `file` is no longer `first`: a run has begun shifting it.
bool WaitUntilShiftingBegins(const std::string& file, const Bytes& first, int limit_ms) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    if (FirstEntry(file) != first) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A run in a pseudo-terminal, brought to the question and answered y.
bool StartAndAnswerYes(pty_harness::PtyRun& run) {
  return run.Start() && run.AnswerCursorQuery(1, 1) && run.WaitFor(kPrompt) &&
         (run.Send("y"), run.WaitFor("Y"));
}

TEST(OneRunAtATime, ASecondRunStartedDuringTheFirstChangesNothing) {
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  // A small file before the large one, which the first run has shifted by the time the second
  // starts, and one after it, which it has not.
  const std::vector<std::string> bases = {"before", "large", "after"};
  WriteBaseList(bbs.File("mbases.dat"), {{bases[0], root, 1}, {bases[1], root, 1},
                                         {bases[2], root, 1}});
  std::vector<Bytes> original = {EntryBytes({"AAAA", "BBBB", "CCCC"}),
                                 EntryBytes(Numbers(1, kLargeEntries)),
                                 EntryBytes({"XXXX", "YYYY", "ZZZZ"})};
  for (std::size_t i = 0; i < bases.size(); ++i) {
    WriteFileBytes(bbs.File(bases[i] + ".sql"), original[i]);
  }
  const Bytes config = ReadFileBytes(bbs.File("tarvix.dat"));
  const Bytes base_list = ReadFileBytes(bbs.File("mbases.dat"));

  pty_harness::PtyRun first(bbs.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(first)) << first.Transcript();
  ASSERT_TRUE(WaitUntilShiftingBegins(bbs.File("large.sql"),
                                      Bytes(original[1].begin(), original[1].begin() + 4),
                                      kLongWaitMs))
      << first.Transcript();
  pty_harness::PtyRun second(bbs.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(second)) << second.Transcript();
  const pty_harness::ExitStatus second_status = second.WaitForExit(kLongWaitMs);
  const pty_harness::ExitStatus first_status = first.WaitForExit(kLongWaitMs);

  EXPECT_TRUE(first_status.ExitedWith(0)) << first_status.Describe() << first.Transcript();
  EXPECT_TRUE(second_status.ExitedWith(1)) << second_status.Describe() << second.Transcript();
  // The screen's line, then, with the terminal restored, the reason on standard error.
  EXPECT_EQ(second.OutputAfter(kPrompt + "Y"),
            "\r\nERROR: Unable to read MBASES.DAT\r\ntolvanex: " + bbs.File("mbases.dat") +
                ": locked by another process (another run of tolvanex or tolvanex-list, or the "
                "BBS); nothing was changed\r\n")
      << second.Transcript();
  for (std::size_t i = 0; i < bases.size(); ++i) {
    EXPECT_EQ(FirstDifference(ReadFileBytes(bbs.File(bases[i] + ".sql")), ShiftedOnce(original[i])),
              "equal")
        << bases[i];
  }
  EXPECT_EQ(ReadFileBytes(bbs.File("tarvix.dat")), config);
  EXPECT_EQ(ReadFileBytes(bbs.File("mbases.dat")), base_list);
}

// The lock held by another process (here the test itself, as a run or the BBS would hold it):
// each program stops where a run would, with nothing changed. Held shared, as a look holds it,
// it stops a run but no look. Once it is let go, each goes on.
TEST(OneRunAtATime, EachProgramStopsAtAHeldLockAndGoesOnOnceItIsLetGo) {
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  WriteBaseList(bbs.File("mbases.dat"), {{"general", root, 1}});
  const Bytes entries = EntryBytes({"AAAA", "BBBB", "CCCC"});
  WriteFileBytes(bbs.File("general.sql"), entries);
  const std::string list = bbs.File("mbases.dat");
  const std::string held = list + ": locked by another process (";

  struct Case {
    const char* what;
    std::vector<std::string> command;  // empty: the repair, answered y
    std::string output;                // standard output, or its end for the repair
    std::string errors;
  };
  const Case cases[] = {
      {"tolvanex", {}, "Y\nERROR: Unable to read MBASES.DAT\n",
       "tolvanex: " + held +
           "another run of tolvanex or tolvanex-list, or the BBS); nothing was changed\n"},
      {"tolvanex-list -l",
       {kTolvanexListBinary, "-l"},
       "stop: " + held + "a run of tolvanex, or the BBS): a run would end here with status 1\n",
       "tolvanex-list: " + held + "a run of tolvanex, or the BBS)\n"},
      {"tolvanex-list",
       {kTolvanexListBinary},
       "",
       "tolvanex-list: " + held + "a run of tolvanex, or the BBS)\n"},
  };

  const auto run_in_bbs = [&bbs](const std::vector<std::string>& command) {
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.input_bytes = "y";
    options.command = command;
    return pty_harness::RunPlain(options);
  };

  const int holder = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0) << std::strerror(errno);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pty_harness::PlainRunResult run = run_in_bbs(c.command);
    EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.Describe() << run.errors;
    if (c.command.empty()) {
      EXPECT_TRUE(run.output.ends_with(c.output)) << run.output;
    } else {
      EXPECT_EQ(run.output, c.output);
    }
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(ReadFileBytes(bbs.File("general.sql")), entries);
  }
  ASSERT_EQ(close(holder), 0);

  const int sharer = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(sharer, 0) << std::strerror(errno);
  ASSERT_EQ(flock(sharer, LOCK_SH | LOCK_NB), 0) << std::strerror(errno);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", the lock held shared");
    const pty_harness::PlainRunResult run = run_in_bbs(c.command);
    const bool repair = c.command.empty();
    EXPECT_TRUE(run.status.ExitedWith(repair ? 1 : 0)) << run.status.Describe() << run.errors;
    EXPECT_EQ(run.errors, repair ? c.errors : "");
    EXPECT_EQ(ReadFileBytes(bbs.File("general.sql")), entries);
  }
  ASSERT_EQ(close(sharer), 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", the lock let go");
    const pty_harness::PlainRunResult run = run_in_bbs(c.command);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_EQ(ReadFileBytes(bbs.File("general.sql")), ShiftedOnce(entries));
}

}  // namespace
}  // namespace tolvanex_test
