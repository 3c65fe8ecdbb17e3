// What the operator sees: the start-up screen byte for byte, on terminals of several sizes,
// and the plain text that goes to a file or a pipe.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/stop_words.h"

namespace {

using pty_harness::PlainInput;
using pty_harness::PlainOutput;
using pty_harness::PtyRun;
using pty_harness::Visible;
using pty_harness::WindowSize;

const std::string kBanner1 = "TOLVANEX : Fixes Tarvix BBS's Squish Last Read pointers";
const std::string kBanner2 = "         : For Tarvix BBS v1.07.3";
const std::string kWarning = "NOTE: THIS PROGRAM SHOULD ONLY BE RAN ONCE!";
const std::string kPrompt = "Run this program? (Y/N): ";

const std::string kQuery = "\x1b[6n";
const std::string kReset = "\x1b[m";
const std::string kClear = "\x1b[H\x1b[2J";
const std::string kDown = "\x1b[1B";  // line end in column 1
const std::string kLightRed = "\x1b[1;31m";
const std::string kCrLf = "\r\n";     // line end elsewhere
const std::string kLfCr = "\n\r";     // line end on the bottom row

std::string Join(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) joined += part;
  return joined;
}

// The screen after the console's start-up, on a terminal wide and tall enough for it.
const std::string kFullScreen =
    Join({kClear, kBanner1, kCrLf, kBanner2, kCrLf, kDown, kLightRed, kWarning, kCrLf, kDown,
          kReset, kPrompt});

struct ScreenCase {
  const char* name;
  WindowSize size;
  int cursor_row;  // where the terminal says the cursor is at start-up
  int cursor_column;
  char key;
  std::string expected;  // every byte from the first to the end of the run
};

class StartUpScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(StartUpScreen, IsExactFromTheFirstByteToTheEcho) {
  const ScreenCase& c = GetParam();
  tolvanex_test::TempDirectory empty;
  ASSERT_FALSE(empty.path().empty());
  PtyRun run(empty.path(), c.size);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(c.cursor_row, c.cursor_column)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
  run.Send(std::string(1, c.key));
  const pty_harness::ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_EQ(Visible(run.Output()), Visible(c.expected));
}

// A row holds 30 characters: the banner and the warning are broken where the row ends.
std::string Narrow(const std::string& text) {
  return text.size() <= 30 ? text : text.substr(0, 30) + kCrLf + text.substr(30);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, StartUpScreen,
    testing::Values(
        ScreenCase{"Standard80x25", {25, 80}, 1, 1, 'n',
                   Join({kQuery, kReset, kFullScreen, "N", kCrLf})},
        ScreenCase{"UpperCaseN", {25, 80}, 12, 40, 'N',
                   Join({kQuery, kReset, kFullScreen, "N", kCrLf})},
        // No size at all: 80 x 25 is taken, so banner 1 (55 characters) stays whole.
        ScreenCase{"NoWindowSizeFallsBackTo80x25", {0, 0}, 1, 1, 'n',
                   Join({kQuery, kReset, kFullScreen, "N", kCrLf})},
        // Banner 1 fills its row exactly: one line end, not two.
        ScreenCase{"BannerFillsTheRowExactly", {25, 55}, 1, 1, 'n',
                   Join({kQuery, kReset, kFullScreen, "N", kCrLf})},
        ScreenCase{"NarrowTerminalBreaksLongLines", {25, 30}, 1, 1, 'n',
                   Join({kQuery, kReset, kClear, Narrow(kBanner1), kCrLf, Narrow(kBanner2),
                         kCrLf, kDown, kLightRed, Narrow(kWarning), kCrLf, kDown, kReset,
                         kPrompt, "N", kCrLf})},
        // Four rows: from the empty line on, every line end is made on the bottom row.
        ScreenCase{"BottomRowLineEnds", {4, 80}, 4, 1, 'n',
                   Join({kQuery, kReset, kClear, kBanner1, kCrLf, kBanner2, kCrLf, kDown,
                         kLightRed, kWarning, kLfCr, kLfCr, kReset, kPrompt, "N", kLfCr})},
        // Three rows and 30 columns: the broken lines scroll on the bottom row too.
        ScreenCase{"BottomRowOfANarrowTerminal", {3, 30}, 3, 30, 'n',
                   Join({kQuery, kReset, kClear, kBanner1.substr(0, 30), kCrLf,
                         kBanner1.substr(30), kCrLf, kBanner2.substr(0, 30), kLfCr,
                         kBanner2.substr(30), kLfCr, kLfCr, kLightRed, kWarning.substr(0, 30),
                         kLfCr, kWarning.substr(30), kLfCr, kLfCr, kReset, kPrompt, "N",
                         kLfCr})}),
    [](const testing::TestParamInfo<ScreenCase>& param_info) { return param_info.param.name; });

TEST(CursorQuery, UnansweredQueryHomesTheCursorThenDrawsTheScreen) {
  tolvanex_test::TempDirectory empty;
  PtyRun run(empty.path(), {25, 80});
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitFor(kQuery)) << run.Transcript();
  // The console gives up on the answer after its own wait; the harness only waits longer.
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  EXPECT_EQ(Visible(run.Output()), Visible(Join({kQuery, "\x1b[H", kReset, kFullScreen})));
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
  run.Send("n");
  EXPECT_TRUE(run.WaitForExit().ExitedWith(0)) << run.Transcript();
}

TEST(CursorQuery, AnswerTornAcrossTwoReadsIsStillTakenWhole) {
  tolvanex_test::TempDirectory empty;
  PtyRun run(empty.path(), {25, 80});
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQueryTorn(17, 42)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  // Neither the fallback's ESC[H nor any byte of the answer taken as a key.
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
  run.Send("n");
  EXPECT_TRUE(run.WaitForExit().ExitedWith(0)) << run.Transcript();
  EXPECT_EQ(Visible(run.Output()), Visible(Join({kQuery, kReset, kFullScreen, "N", kCrLf})));
}

// Without a terminal: no escape sequence at all, a line end is one LF, and the answer comes
// from whatever standard input holds.
struct PlainCase {
  const char* name;
  PlainInput input;
  std::string input_bytes;
  PlainOutput output;
  int status;
  std::string expected;
  bool stops = false;  // at the missing tarvix.dat, which standard error then names
};

const std::string kPlainScreen =
    Join({kBanner1, "\n", kBanner2, "\n\n", kWarning, "\n\n", kPrompt});

class PlainOutputRun : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainOutputRun, IsTheTextAlone) {
  const PlainCase& c = GetParam();
  tolvanex_test::TempDirectory empty;
  pty_harness::PlainRunOptions options;
  options.working_directory = empty.path();
  options.input = c.input;
  options.input_bytes = c.input_bytes;
  options.output = c.output;
  const pty_harness::PlainRunResult result = pty_harness::RunPlain(options);
  EXPECT_TRUE(result.status.ExitedWith(c.status)) << result.status.Describe() << "\n"
                                                  << result.errors;
  EXPECT_EQ(Visible(result.output), Visible(c.expected));
  EXPECT_EQ(result.errors, c.stops ? tolvanex_test::NoConfigurationWords(empty.path()) : "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PlainOutputRun,
    testing::Values(
        PlainCase{"NIntoAPipe", PlainInput::kBytes, "n", PlainOutput::kPipe, 0,
                  kPlainScreen + "N\n"},
        // A line is the answer: one that only holds a y is ignored, a line of y answers.
        PlainCase{"LinesBeforeYIntoAFile", PlainInput::kBytes, "7 \x7fy\ny", PlainOutput::kFile,
                  1, kPlainScreen + "Y\nERROR: Unable to read TARVIX.DAT\n", true},
        // Key strings mean nothing in a line: the y after them does not answer.
        PlainCase{"KeyStringsInALineAreNoAnswer", PlainInput::kBytes, "\r7\x1b[A\x7fy",
                  PlainOutput::kPipe, 0, kPlainScreen + "N\n"},
        // At the end of input no answer can come: the run ends as after N.
        PlainCase{"EmptyInputEndsAsN", PlainInput::kBytes, "", PlainOutput::kPipe, 0,
                  kPlainScreen + "N\n"},
        PlainCase{"NullDeviceEndsAsN", PlainInput::kDevNull, "", PlainOutput::kFile, 0,
                  kPlainScreen + "N\n"},
        PlainCase{"ClosedInputEndsAsN", PlainInput::kClosed, "", PlainOutput::kPipe, 0,
                  kPlainScreen + "N\n"}),
    [](const testing::TestParamInfo<PlainCase>& param_info) { return param_info.param.name; });

}  // namespace
