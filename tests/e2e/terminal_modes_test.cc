// The terminal is in raw mode while the question waits, and left exactly as it was found at
// every end of the run: an answer, an error, or any signal from outside whose default ends
// the process. A signal that whoever started the program ignores stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace {

using pty_harness::PtyRun;

const std::string kPrompt = "Run this program? (Y/N): ";

std::string Describe(const termios& modes) {
  std::ostringstream text;
  text << std::hex << "iflag=" << modes.c_iflag << " oflag=" << modes.c_oflag
       << " cflag=" << modes.c_cflag << " lflag=" << modes.c_lflag << " cc=";
  for (const cc_t character : modes.c_cc) text << static_cast<int>(character) << ',';
  text << " speed=" << std::dec << cfgetispeed(&modes) << '/' << cfgetospeed(&modes);
  return text.str();
}

using pty_harness::SameModes;

// Modes no terminal starts with, so that a restore to some default could not pass for a
// restore of what was found.
termios UnusualModes(termios modes) {
  modes.c_iflag |= IXANY;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  modes.c_cc[VERASE] = 0x08;
  modes.c_cc[VKILL] = 0x0B;
  return modes;
}

enum class Ending { kAnswerN, kAnswerY, kSignal };

struct EndCase {
  const char* name;
  Ending ending;
  int signal_number;  // for kSignal
  int status;         // the exit status, or the signal the child ends by
};

class TerminalModes : public testing::TestWithParam<EndCase> {};

TEST_P(TerminalModes, AreRawAtThePromptAndRestoredAtTheEnd) {
  const EndCase& c = GetParam();
  tolvanex_test::TempDirectory empty;
  PtyRun run(empty.path(), {25, 80});
  run.SetSlaveModes(UnusualModes(run.SlaveModes()));
  const termios before = run.SlaveModes();
  ASSERT_NE(before.c_iflag & IXANY, 0u);

  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();

  const termios raw = run.SlaveModes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << Describe(raw);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u) << Describe(raw);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u) << Describe(raw);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << Describe(raw);

  switch (c.ending) {
    case Ending::kAnswerN: run.Send("n"); break;
    case Ending::kAnswerY: run.Send("y"); break;  // no tarvix.dat: status 1
    case Ending::kSignal: run.SendSignal(c.signal_number); break;
  }
  const pty_harness::ExitStatus status = run.WaitForExit();
  if (c.ending == Ending::kSignal) {
    EXPECT_TRUE(status.KilledBy(c.status)) << status.Describe() << run.Transcript();
    EXPECT_EQ(run.OutputAfter(kPrompt), "") << "a signal's end writes nothing";
  } else {
    EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe() << run.Transcript();
  }

  const termios after = run.SlaveModes();
  EXPECT_TRUE(SameModes(before, after))
      << "before: " << Describe(before) << "\nafter:  " << Describe(after);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalModes,
    testing::Values(EndCase{"AnswerN", Ending::kAnswerN, 0, 0},
                    EndCase{"AnswerYWithoutConfiguration", Ending::kAnswerY, 0, 1},
                    EndCase{"Sigterm", Ending::kSignal, SIGTERM, SIGTERM},
                    EndCase{"Sighup", Ending::kSignal, SIGHUP, SIGHUP},
                    EndCase{"Sigint", Ending::kSignal, SIGINT, SIGINT}),
    [](const testing::TestParamInfo<EndCase>& param_info) { return param_info.param.name; });

struct SignalCase {
  std::string name;
  int signal_number;
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

// Every signal whose default action ends a process and that can be caught, SIGPIPE included:
// sent from outside, it is no failed write of the program's own.
std::vector<SignalCase> EndingSignalsFromOutside() {
  std::vector<SignalCase> cases = {
      {"Sigterm", SIGTERM}, {"Sighup", SIGHUP},   {"Sigint", SIGINT},   {"Sigquit", SIGQUIT},
      {"Sigusr1", SIGUSR1}, {"Sigusr2", SIGUSR2}, {"Sigalrm", SIGALRM}, {"Sigvtalrm", SIGVTALRM},
      {"Sigprof", SIGPROF}, {"Sigxcpu", SIGXCPU}, {"Sigxfsz", SIGXFSZ}, {"Sigpipe", SIGPIPE},
      {"Sigpoll", SIGPOLL}, {"Sigsys", SIGSYS},   {"Sigabrt", SIGABRT}, {"Sigtrap", SIGTRAP},
      {"Sigbus", SIGBUS},   {"Sigfpe", SIGFPE},   {"Sigill", SIGILL},   {"Sigsegv", SIGSEGV},
#ifdef SIGPWR
      {"Sigpwr", SIGPWR},
#endif
  };
  // valgrind keeps SIGSTKFLT and SIGRTMAX for itself: under it, the program never gets them.
  const bool wrapped = std::getenv("TOLVANEX_TEST_WRAPPER") != nullptr;
  if (wrapped) std::printf("SIGSTKFLT and SIGRTMAX are not sent: the program runs wrapped\n");
#ifdef SIGSTKFLT
  if (!wrapped) cases.push_back({"Sigstkflt", SIGSTKFLT});
#endif
  // qemu-user keeps the host's first real-time signals for itself and moves the program's up:
  // one sent from outside does not reach the program as that signal.
  if (pty_harness::ProgramsRunEmulated()) return cases;
  const int last = wrapped ? SIGRTMAX - 1 : SIGRTMAX;
  for (int signal_number = SIGRTMIN; signal_number <= last; ++signal_number) {
    cases.push_back({"Sigrtmin" + std::to_string(signal_number - SIGRTMIN), signal_number});
  }
  return cases;
}

// The program started in a pseudo-terminal of unusual modes (by `command` when given), and
// waiting for the answer to its question.
struct AtTheQuestion {
  tolvanex_test::TempDirectory empty;
  PtyRun run{empty.path(), {25, 80}};
  termios before = {};

  testing::AssertionResult Start(const std::vector<std::string>& command = {}) {
    run.SetSlaveModes(UnusualModes(run.SlaveModes()));
    before = run.SlaveModes();
    if (!(command.empty() ? run.Start() : run.Start(command))) {
      return testing::AssertionFailure() << "no start";
    }
    if (!run.AnswerCursorQuery(1, 1) || !run.WaitFor(kPrompt) || !run.WaitUntilWaitingForKey()) {
      return testing::AssertionFailure() << "never waited at the question: " << run.Transcript();
    }
    return testing::AssertionSuccess();
  }

  testing::AssertionResult ModesRestored() const {
    const termios after = run.SlaveModes();
    if (SameModes(before, after)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "before: " << Describe(before) << "\nafter:  " << Describe(after);
  }
};

class EndingSignalAtTheQuestion : public testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignalAtTheQuestion, RestoresTheModesAndEndsByIt) {
  const int signal_number = GetParam().signal_number;
  AtTheQuestion at;
  ASSERT_TRUE(at.Start());
  at.run.SendSignal(signal_number);
  const pty_harness::ExitStatus status = at.run.WaitForExit();
  EXPECT_TRUE(status.KilledBy(signal_number)) << status.Describe() << at.run.Transcript();
  EXPECT_EQ(pty_harness::WithoutEmulatorNotes(at.run.OutputAfter(kPrompt)), "")
      << "a signal's end writes nothing";
  EXPECT_TRUE(at.ModesRestored());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalAtTheQuestion,
                         testing::ValuesIn(EndingSignalsFromOutside()),
                         [](const testing::TestParamInfo<SignalCase>& param_info) {
                           return param_info.param.name;
                         });

// Started with some ending signals ignored (as by nohup), the question goes on through them
// and the answer N ends the run as ever.
TEST(EndingSignalAtTheQuestion, IgnoredByTheStarterStaysIgnored) {
  // A sanitizer's run-time takes SIGSEGV for itself at start-up, whatever the starter set.
#if defined(__SANITIZE_ADDRESS__)
  const std::vector<int> ignored = {SIGUSR1, SIGPIPE, SIGHUP};
#else
  const std::vector<int> ignored = {SIGUSR1, SIGPIPE, SIGSEGV, SIGHUP};
#endif
  std::string traps = "trap ''";
  for (const int signal_number : ignored) traps += " " + std::to_string(signal_number);
  std::vector<std::string> command = {"/bin/sh", "-c", traps + "; exec \"$@\"", "sh"};
  for (const std::string& word : pty_harness::ProductCommand()) command.push_back(word);

  AtTheQuestion at;
  ASSERT_TRUE(at.Start(command));
  for (const int signal_number : ignored) {
    at.run.SendSignal(signal_number);
    ASSERT_TRUE(at.run.WaitUntilWaitingForKey())
        << "ended by " << signal_number << ": " << at.run.Transcript();
  }
  at.run.Send("n");
  const pty_harness::ExitStatus status = at.run.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << at.run.Transcript();
  EXPECT_TRUE(at.ModesRestored());
}

}  // namespace
