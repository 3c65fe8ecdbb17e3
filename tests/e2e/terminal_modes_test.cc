// The terminal is in raw mode while the question waits, and left exactly as it was found at
// every end of the run: an answer, an error, or a terminating signal from outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <sstream>
#include <string>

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
  EXPECT_TRUE(SameModes(before, after)) << "before: " << Describe(before)
                                        << "\nafter:  " << Describe(after);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalModes,
    testing::Values(EndCase{"AnswerN", Ending::kAnswerN, 0, 0},
                    EndCase{"AnswerYWithoutConfiguration", Ending::kAnswerY, 0, 1},
                    EndCase{"Sigterm", Ending::kSignal, SIGTERM, SIGTERM},
                    EndCase{"Sighup", Ending::kSignal, SIGHUP, SIGHUP},
                    EndCase{"Sigint", Ending::kSignal, SIGINT, SIGINT}),
    [](const testing::TestParamInfo<EndCase>& param_info) { return param_info.param.name; });

}  // namespace
