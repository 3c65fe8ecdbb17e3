// Terminating signals against a BBS: at the question nothing has been opened yet, and during
// the repair a last-read file is never left half-shifted; the run ends between two files, and
// says first what it left and what to do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
  std::string words;             // on standard error, each line ended by LF; "@" the BBS directory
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
  // Then, with the terminal back in its own modes (LF written as CR LF), what the run left and
  // what to do.
  std::string words;
  for (const char character : c.words) {
    if (character == '\n') words += '\r';
    words += character;
  }
  for (std::size_t at; (at = words.find('@')) != std::string::npos;)
    words.replace(at, 1, bbs.path());
  EXPECT_EQ(run.OutputAfter("* Processing last read pointers ..."), "\r\n" + words)
      << run.Transcript();
  EXPECT_TRUE(SameModes(run.SlaveModes(), modes_before)) << "terminal modes not restored";
  for (std::size_t i = 0; i < bases.size(); ++i) {
    SCOPED_TRACE(bases[i]);
    // The file being shifted is finished and cut first.
    const Bytes expected =
        i <= c.signalled_during ? Bytes(before[i].begin() + 4, before[i].end()) : before[i];
    EXPECT_EQ(FirstDifference(ReadFileBytes(bbs.File(bases[i] + ".sql")), expected), "equal");
  }
}

const std::string kRestoreAndCheck =
    "tolvanex: To start again: restore the whole backup, and run tolvanex once more.\n"
    "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\n";
const std::string kNoneLeftPartWay =
    "tolvanex: No file is left part-way: one in hand when the signal came was finished first.\n";

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringTheRepair,
    testing::Values(
        RepairSignalCase{"SigtermInTheFirstFile", SIGTERM, 0,
                         "tolvanex: The run stopped at base record 2: SIGTERM (signal 15) ended "
                         "it.\n"
                         "tolvanex: 1 last-read file was repaired before it, the last of them "
                         "@/first.sql.\n" +
                             kNoneLeftPartWay +
                             "tolvanex: Base record 2 and the bases after it are untouched.\n" +
                             kRestoreAndCheck},
        RepairSignalCase{"SighupInTheSecondFile", SIGHUP, 1,
                         "tolvanex: The run stopped at base record 3: SIGHUP (signal 1) ended "
                         "it.\n"
                         "tolvanex: 2 last-read files were repaired before it, the last of them "
                         "@/second.sql.\n" +
                             kNoneLeftPartWay +
                             "tolvanex: Base record 3 and the bases after it are untouched.\n" +
                             kRestoreAndCheck},
        // In the last file: every base is dealt with, and the run is as good as whole.
        RepairSignalCase{"SigintInTheLastFile", SIGINT, 2,
                         "tolvanex: The run stopped at the end of the base list (3 records): "
                         "SIGINT (signal 2) ended it.\n"
                         "tolvanex: Every base was dealt with: 3 last-read files were repaired.\n"
                         "tolvanex: Do not run tolvanex again: a second run would shift every "
                         "file once more.\n"
                         "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\n"}),
    [](const testing::TestParamInfo<RepairSignalCase>& param_info) {
      return param_info.param.name;
    });

// Every other signal whose default action ends the process and that can be caught: held as
// SIGTERM is, it waits for the file in hand, then ends the run with its name in the words.
struct EndingSignalCase {
  std::string name;
  int signal_number;
};

// What the run says when a signal ends it at base record 2, after the file `first`.
std::string StopWordsAtTheSecondRecord(const std::string& name, int number,
                                       const std::string& first) {
  return "tolvanex: The run stopped at base record 2: " + name + " (signal " +
         std::to_string(number) +
         ") ended it.\r\n"
         "tolvanex: 1 last-read file was repaired before it, the last of them " +
         first +
         ".\r\n"
         "tolvanex: No file is left part-way: one in hand when the signal came was finished "
         "first.\r\n"
         "tolvanex: Base record 2 and the bases after it are untouched.\r\n"
         "tolvanex: To start again: restore the whole backup, and run tolvanex once more.\r\n"
         "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\r\n";
}

std::vector<EndingSignalCase> OtherEndingSignals() {
  std::vector<EndingSignalCase> signals = {
      {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ}, {"SIGPIPE", SIGPIPE},
      {"SIGIO", SIGIO},     {"SIGABRT", SIGABRT},
#ifdef SIGPWR
      {"SIGPWR", SIGPWR},
#endif
  };
  // valgrind keeps these for itself or cannot pass them on when they come from outside (it
  // ends, or drops them): under it, the run is never told of them.
  // qemu-user takes the fault signals for faults of its own: sent from outside while the
  // program holds them, they never reach it.
  if (std::getenv("TOLVANEX_TEST_WRAPPER") != nullptr) {
    std::printf(
        "SIGSYS, SIGTRAP, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSTKFLT and SIGRTMAX are "
        "not sent: the program runs under a wrapper\n");
  } else if (pty_harness::ProgramsRunEmulated()) {
    std::printf(
        "SIGTRAP, SIGBUS, SIGFPE, SIGILL and SIGSEGV are not sent: the program runs "
        "under qemu-user\n");
    signals.insert(signals.end(), {
                                      {"SIGSYS", SIGSYS},
#ifdef SIGSTKFLT
                                      {"SIGSTKFLT", SIGSTKFLT},
#endif
                                  });
  } else {
    signals.insert(signals.end(), {
                                      {"SIGSYS", SIGSYS},
                                      {"SIGTRAP", SIGTRAP},
                                      {"SIGBUS", SIGBUS},
                                      {"SIGFPE", SIGFPE},
                                      {"SIGILL", SIGILL},
                                      {"SIGSEGV", SIGSEGV},
#ifdef SIGSTKFLT
                                      {"SIGSTKFLT", SIGSTKFLT},
#endif
                                  });
  }
  // qemu-user moves the program's real-time signals up by two: one sent from outside does not
  // reach the program as that signal.
  if (pty_harness::ProgramsRunEmulated()) return signals;
  signals.push_back({"SIGRTMIN", SIGRTMIN});
  signals.push_back({"SIGRTMIN+1", SIGRTMIN + 1});
  if (std::getenv("TOLVANEX_TEST_WRAPPER") == nullptr) {
    signals.push_back({"SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN), SIGRTMAX});
  }
  return signals;
}

// Each of those, and (as nohup ignores SIGHUP) a signal that whoever started the run ignores:
// that one stays ignored while the run holds the signals, and the run goes on to its end.
struct HeldSignalCase {
  EndingSignalCase signal;
  bool ignored_by_the_starter = false;
};

void PrintTo(const HeldSignalCase& c, std::ostream* out) {
  *out << c.signal.name << (c.ignored_by_the_starter ? " ignored" : "");
}

std::vector<HeldSignalCase> HeldSignalCases() {
  std::vector<HeldSignalCase> cases;
  for (const EndingSignalCase& signal : OtherEndingSignals()) cases.push_back({signal, false});
  for (const EndingSignalCase& signal :
       {EndingSignalCase{"SIGHUP", SIGHUP}, EndingSignalCase{"SIGPIPE", SIGPIPE},
        EndingSignalCase{"SIGUSR1", SIGUSR1}}) {
    cases.push_back({signal, true});
  }
  return cases;
}

class EndingSignalDuringTheRepair : public testing::TestWithParam<HeldSignalCase> {};

TEST_P(EndingSignalDuringTheRepair, EndsTheRunOnlyBetweenFilesUnlessIgnored) {
  const EndingSignalCase& c = GetParam().signal;
  const bool ignored = GetParam().ignored_by_the_starter;
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  WriteBaseList(bbs.File("mbases.dat"), {{"first", root, 1}, {"second", root, 1}});
  const Bytes first = EntryBytes(Numbers(0, kLargeEntries));
  const Bytes second = EntryBytes({"AAAA", "BBBB"});
  WriteFileBytes(bbs.File("first.sql"), first);
  WriteFileBytes(bbs.File("second.sql"), second);
  FileEvents writes(bbs.File("first.sql"), IN_MODIFY);

  pty_harness::PtyRun run(bbs.path(), {25, 80});
  std::vector<std::string> command = pty_harness::ProductCommand();
  if (ignored) {
    command = {"/bin/sh", "-c", "trap '' " + c.name.substr(3) + "; exec \"$0\" \"$@\""};
    for (const std::string& word : pty_harness::ProductCommand()) command.push_back(word);
  }
  ASSERT_TRUE(run.Start(command));
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  run.Send("y");
  ASSERT_TRUE(writes.Wait(kLongWaitMs)) << "no write seen\n" << run.Transcript();
  run.SendSignal(c.signal_number);
  const pty_harness::ExitStatus status = run.WaitForExit(kLongWaitMs);

  EXPECT_EQ(
      FirstDifference(ReadFileBytes(bbs.File("first.sql")), Bytes(first.begin() + 4, first.end())),
      "equal");
  if (ignored) {
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
    EXPECT_EQ(run.OutputAfter("* Processing last read pointers ..."), "\r\n") << run.Transcript();
    EXPECT_EQ(ReadEntries(bbs.File("second.sql")), (std::vector<std::string>{"BBBB"}));
    return;
  }
  EXPECT_TRUE(status.KilledBy(c.signal_number)) << status.Describe() << run.Transcript();
  EXPECT_EQ(
      pty_harness::WithoutEmulatorNotes(run.OutputAfter("* Processing last read pointers ...\r\n")),
      StopWordsAtTheSecondRecord(c.name, c.signal_number, bbs.File("first.sql")))
      << run.Transcript();
  EXPECT_EQ(ReadFileBytes(bbs.File("second.sql")), second);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalDuringTheRepair, testing::ValuesIn(HeldSignalCases()),
                         [](const testing::TestParamInfo<HeldSignalCase>& param_info) {
                           std::string name = param_info.param.signal.name;
                           for (char& character : name) {
                             if (character == '+') character = '_';
                           }
                           return name + (param_info.param.ignored_by_the_starter ? "Ignored" : "");
                         });

// A base list that grew during the run (a record appended while a file was being shifted): the
// record past the first count is a base like any other, untouched when a signal ends the run
// before it, and not the list's end.
TEST(SignalDuringTheRepair, AfterTheListGrewNamesTheNewRecordUntouched) {
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  WriteBaseList(bbs.File("mbases.dat"), {{"first", root, 1}});
  const Bytes first = EntryBytes(Numbers(0, kLargeEntries));
  const Bytes added = EntryBytes({"AAAA", "BBBB"});
  WriteFileBytes(bbs.File("first.sql"), first);
  WriteFileBytes(bbs.File("added.sql"), added);
  FileEvents writes(bbs.File("first.sql"), IN_MODIFY);

  pty_harness::PtyRun run(bbs.path(), {25, 80});
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  run.Send("y");
  ASSERT_TRUE(writes.Wait(kLongWaitMs)) << "no write seen\n" << run.Transcript();
  {
    std::ofstream list(bbs.File("mbases.dat"), std::ios::binary | std::ios::app);
    const Bytes record = BaseRecord({"added", root, 1});
    list.write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
    ASSERT_TRUE(list.good());
  }
  run.SendSignal(SIGTERM);
  const pty_harness::ExitStatus status = run.WaitForExit(kLongWaitMs);

  EXPECT_TRUE(status.KilledBy(SIGTERM)) << status.Describe() << run.Transcript();
  EXPECT_EQ(run.OutputAfter("* Processing last read pointers ...\r\n"),
            StopWordsAtTheSecondRecord("SIGTERM", SIGTERM, bbs.File("first.sql")))
      << run.Transcript();
  Bytes shifted = first;
  shifted.erase(shifted.begin(), shifted.begin() + 4);
  EXPECT_EQ(FirstDifference(ReadFileBytes(bbs.File("first.sql")), shifted), "equal");
  EXPECT_EQ(ReadFileBytes(bbs.File("added.sql")), added);
}

}  // namespace
}  // namespace tolvanex_test
