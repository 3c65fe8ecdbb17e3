// The gap that ends a key's string, seen at the question: bytes that follow each other within
// it are one key, bytes further apart are keys of their own. An Esc and a y that come at once
// are Alt+y, no answer; an Esc and a y typed well apart are Esc and then the answer y.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/stop_words.h"

namespace {

using pty_harness::PtyRun;
using pty_harness::Visible;
using Clock = std::chrono::steady_clock;

const std::string kPrompt = "Run this program? (Y/N): ";

struct GapCase {
  const char* name;
  std::string first;
  std::string second;  // written `pause_ms` after the first, once the product has read that
  int pause_ms;
  // The case holds only if the two writes lie closer together than this (0: no bound). A
  // writer held up by the machine is no fault of the product: that attempt is made again.
  int closer_than_ms;
  int status;
  std::string after_prompt;  // every byte written after the prompt; then, after a Y, the words
                             // of the stop (no tarvix.dat)
};

void PrintTo(const GapCase& c, std::ostream* out) { *out << c.name; }

constexpr int kAttempts = 10;

class KeyGap : public testing::TestWithParam<GapCase> {};

TEST_P(KeyGap, DecidesWhatIsOneKey) {
  const GapCase& c = GetParam();
  std::string held_up;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    tolvanex_test::TempDirectory empty;  // no tarvix.dat: a Y shows in the error stop
    PtyRun run(empty.path(), {25, 80});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
    ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
    ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
    const Clock::time_point first_sent = Clock::now();
    ASSERT_TRUE(run.SendAndWaitUntilRead(c.first, pty_harness::kDefaultWaitMs, 1))
        << run.Transcript();
    std::this_thread::sleep_until(first_sent + std::chrono::milliseconds(c.pause_ms));
    run.Send(c.second);
    const auto apart =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - first_sent);
    if (c.closer_than_ms > 0 && apart >= std::chrono::milliseconds(c.closer_than_ms)) {
      held_up.append(" ").append(std::to_string(apart.count())).append(" us");
      continue;
    }
    // What was sent did not answer if the question still waits: n then ends it.
    if (run.WaitUntilWaitingForKey()) run.Send("n");
    const pty_harness::ExitStatus status = run.WaitForExit();
    EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe() << run.Transcript();
    const std::string words =
        c.status == 1 ? tolvanex_test::NoConfigurationWords(empty.path(), "\r\n") : "";
    EXPECT_EQ(Visible(run.OutputAfter(kPrompt)), Visible(c.after_prompt + words))
        << Visible(c.first) << " and " << Visible(c.second) << " written " << apart.count()
        << " us apart";
    return;
  }
  GTEST_SKIP() << "the machine never let the two writes come within " << c.closer_than_ms
               << " ms of each other in " << kAttempts << " attempts; they lay" << held_up
               << " apart";
}

const std::string kAnsweredY = "Y\r\nERROR: Unable to read TARVIX.DAT\r\n";

INSTANTIATE_TEST_SUITE_P(
    EscThenY, KeyGap,
    testing::Values(
        // A gap much longer than 10 ms would take the y into the Esc's key.
        GapCase{"LoneEscThenYLater", "\x1b", "y", 300, 0, 1, kAnsweredY},
        // A gap much shorter would make the Esc a key of its own and let the y answer.
        GapCase{"EscAndYAtOnceAreAltY", "\x1b", "y", 1, 5, 0, "N\r\n"},
        GapCase{"TornKeypadKeyIsOneKey", "\x1b?", "y", 1, 5, 0, "N\r\n"}),
    [](const testing::TestParamInfo<GapCase>& param_info) { return param_info.param.name; });

}  // namespace
