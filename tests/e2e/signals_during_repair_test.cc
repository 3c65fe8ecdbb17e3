// Terminating signals against a BBS: at the question nothing has been opened yet, and during
// the repair a last-read file is never left half-shifted; the run ends between two files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/file_events.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

const std::string kPrompt = "Run this program? (Y/N): ";
// Generous: the repair of the large files may run under valgrind.
constexpr int kLongWaitMs = 120000;

using pty_harness::SameModes;

struct SignalCase {
  const char* name;
  int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalAtThePrompt : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalAtThePrompt, EndsTheRunWithNothingOpened) {
  const SignalCase& c = GetParam();
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  WriteBaseList(bbs.File("mbases.dat"), {{"general", root, 1}});
  WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));
  FileEvents events(bbs.path(), IN_OPEN | IN_ACCESS | IN_MODIFY);

  pty_harness::PtyRun run(bbs.path(), {25, 80});
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
  run.SendSignal(c.signal_number);
  const pty_harness::ExitStatus status = run.WaitForExit();

  EXPECT_TRUE(status.KilledBy(c.signal_number)) << status.Describe() << run.Transcript();
  // Nothing at all, not even a checker's report: standard error is the terminal too.
  EXPECT_EQ(run.OutputAfter(kPrompt), "") << run.Transcript();
  EXPECT_EQ(events.Take(), "") << "files in the BBS directory were opened";
  EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (std::vector<std::string>{"AAAA", "BBBB"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtThePrompt,
                         testing::Values(SignalCase{"Sigterm", SIGTERM},
                                         SignalCase{"Sighup", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& param_info) {
                           return param_info.param.name;
                         });

// Bases large enough that the signal surely arrives while a file is being shifted.
constexpr std::uint32_t kLargeEntries = 200000;

std::vector<std::uint32_t> Numbers(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> numbers(count);
  for (std::uint32_t i = 0; i < count; ++i) numbers[i] = first + i;
  return numbers;
}

struct RepairSignalCase {
  const char* name;
  int signal_number;
  std::size_t signalled_during;  // the base (0-based) whose first write the signal follows
};

void PrintTo(const RepairSignalCase& c, std::ostream* out) { *out << c.name; }

class SignalDuringTheRepair : public testing::TestWithParam<RepairSignalCase> {};

TEST_P(SignalDuringTheRepair, EndsTheRunOnlyBetweenFiles) {
  const RepairSignalCase& c = GetParam();
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  const std::vector<std::string> bases = {"first", "second", "third"};
  WriteBaseList(bbs.File("mbases.dat"),
                {{bases[0], root, 1}, {bases[1], root, 1}, {bases[2], root, 1}});
  std::vector<Bytes> before;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    before.push_back(EntryBytes(Numbers(static_cast<std::uint32_t>(i) << 24, kLargeEntries)));
    WriteFileBytes(bbs.File(bases[i] + ".sql"), before.back());
  }
  FileEvents writes(bbs.File(bases[c.signalled_during] + ".sql"), IN_MODIFY);

  pty_harness::PtyRun run(bbs.path(), {25, 80});
  const termios modes_before = run.SlaveModes();
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  run.Send("y");
  // The first entry moved: the file is now half-shifted, and stays so for a good while.
  ASSERT_TRUE(writes.Wait(kLongWaitMs)) << "no write seen\n" << run.Transcript();
  run.SendSignal(c.signal_number);
  const pty_harness::ExitStatus status = run.WaitForExit(kLongWaitMs);

  EXPECT_TRUE(status.KilledBy(c.signal_number)) << status.Describe() << run.Transcript();
  EXPECT_EQ(run.OutputAfter("* Processing last read pointers ..."), "\r\n") << run.Transcript();
  EXPECT_TRUE(SameModes(run.SlaveModes(), modes_before)) << "terminal modes not restored";
  for (std::size_t i = 0; i < bases.size(); ++i) {
    SCOPED_TRACE(bases[i]);
    Bytes expected = before[i];
    if (i <= c.signalled_during) {  // the file being shifted is finished and cut first
      expected.erase(expected.begin(), expected.begin() + 4);
    }
    EXPECT_EQ(FirstDifference(ReadFileBytes(bbs.File(bases[i] + ".sql")), expected), "equal");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheRepair,
                         testing::Values(RepairSignalCase{"SigtermInTheFirstFile", SIGTERM, 0},
                                         RepairSignalCase{"SighupInTheSecondFile", SIGHUP, 1}),
                         [](const testing::TestParamInfo<RepairSignalCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace tolvanex_test
