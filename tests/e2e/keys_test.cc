// The one-key question on a real terminal: only y, Y, n and N answer it, and every other key
// is dropped without a trace on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/stop_words.h"

namespace {

using pty_harness::PtyRun;
using pty_harness::Visible;

const std::string kPrompt = "Run this program? (Y/N): ";

struct Key {
  const char* name;
  std::string bytes;
};

// Keys a terminal sends, none of which is an answer. Some would be one if their codes were
// taken as a PC keyboard gives them: Alt+2 is 121 ('y'), Shift+F6 is 89 ('Y'), Alt+F7 is
// 110 ('n').
const std::vector<Key> kKeysThatAreNoAnswer = {
    {"Enter", "\r"},
    {"digit 1", "1"},
    {"digit 9", "9"},
    {"space", " "},
    {"Up", "\x1b[A"},
    {"Down", "\x1b[B"},
    {"Right", "\x1b[C"},
    {"Left", "\x1b[D"},
    {"Ctrl+Up", "\x1b[1;5A"},
    {"Home", "\x1b[H"},
    {"Insert", "\x1b[2~"},
    {"DEL", "\x7f"},
    {"Ctrl-C", "\x03"},
    {"Ctrl-backslash", "\x1c"},
    {"Ctrl-Z", "\x1a"},
    {"F1", "\x1bOP"},
    {"F5", "\x1b[15~"},
    {"F1 on the Linux console", "\x1b[[A"},
    {"Shift+F6", "\x1b[17;2~"},
    {"Alt+F7", "\x1b[18;3~"},
    {"Alt+2", "\x1b" "2"},
    {"Alt+y", "\x1by"},
    {"Alt+N", "\x1bN"},
    // Last, so that the answer after it finds a lone Esc already complete.
    {"lone Esc", "\x1b"},
};

struct Answer {
  const char* name;
  char key;
  int status;
  std::string after_prompt;  // every byte written after the prompt; then, after a Y, the words
                             // of the stop (no tarvix.dat)
};

class KeysBeforeTheAnswer : public testing::TestWithParam<Answer> {};

// Ending once with each answer shows that no ignored key was taken as the other one.
TEST_P(KeysBeforeTheAnswer, AreDroppedWithoutEcho) {
  const Answer& answer = GetParam();
  tolvanex_test::TempDirectory empty;  // no tarvix.dat: a Y shows it reached the repair
  PtyRun run(empty.path(), {25, 80});
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  for (const Key& key : kKeysThatAreNoAnswer) {
    // One key at a time, each dealt with before the next, as typed by hand.
    ASSERT_TRUE(run.WaitUntilWaitingForKey()) << "before " << key.name << run.Transcript();
    run.Send(key.bytes);
  }
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
  EXPECT_EQ(Visible(run.OutputAfter(kPrompt)), "") << "a key that is no answer left a trace";
  run.Send(std::string(1, answer.key));
  const pty_harness::ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(answer.status)) << status.Describe() << run.Transcript();
  const std::string words =
      answer.status == 1 ? tolvanex_test::NoConfigurationWords(empty.path(), "\r\n") : "";
  EXPECT_EQ(Visible(run.OutputAfter(kPrompt)), Visible(answer.after_prompt + words));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, KeysBeforeTheAnswer,
    testing::Values(Answer{"LowerY", 'y', 1, "Y\r\nERROR: Unable to read TARVIX.DAT\r\n"},
                    Answer{"UpperY", 'Y', 1, "Y\r\nERROR: Unable to read TARVIX.DAT\r\n"},
                    Answer{"LowerN", 'n', 0, "N\r\n"}),
    [](const testing::TestParamInfo<Answer>& param_info) { return param_info.param.name; });

}  // namespace
