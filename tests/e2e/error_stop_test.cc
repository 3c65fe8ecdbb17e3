// A file operation that fails ends the run with "Runtime error N at 0xADDR", a trace of code
// addresses that addr2line turns into our functions, and status N; the terminal is restored
// before the message is written.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstdio>
#include <string_view>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace {

using pty_harness::PtyRun;
using pty_harness::Visible;

const std::string kPrompt = "Run this program? (Y/N): ";
// Shorter than one 1860-byte configuration record: the read comes back short.
const std::string kShortConfiguration(1000, '\0');

struct ErrorStopMessage {
  bool well_formed = false;
  std::string address;             // eight upper-case hex digits
  std::vector<std::string> trace;  // the same, one per trace line
};

bool IsAddress(std::string_view digits) {
  if (digits.size() != 8) return false;
  for (const char digit : digits) {
    if (!((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F'))) return false;
  }
  return true;
}

// The whole message, nothing before or after it: the first line, one or more trace lines,
// an empty line, each ended by a single LF.
ErrorStopMessage ParseErrorStop(std::string_view text, int error) {
  ErrorStopMessage parsed;
  const std::string first = "Runtime error " + std::to_string(error) + " at 0x";
  if (text.substr(0, first.size()) != first) return parsed;
  text.remove_prefix(first.size());
  if (text.size() < 9 || !IsAddress(text.substr(0, 8)) || text[8] != '\n') return parsed;
  parsed.address = text.substr(0, 8);
  text.remove_prefix(9);
  while (text.size() >= 13 && text.substr(0, 4) == "  0x") {
    if (!IsAddress(text.substr(4, 8)) || text[12] != '\n') return parsed;
    parsed.trace.emplace_back(text.substr(4, 8));
    text.remove_prefix(13);
  }
  parsed.well_formed = !parsed.trace.empty() && text == "\n";
  return parsed;
}

// The function addr2line names for an address of the binary ("??" when it names none).
std::string FunctionAt(const std::string& address) {
  const std::string command = std::string(kAddr2line) + " -f -e '" +
                              pty_harness::ProductBinary() + "' 0x" + address + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(addr2line did not start)";
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string name = got ? line : "(no output)";
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Checks the trace against the call chain that reads the configuration: innermost first.
void ExpectTraceOfConfigurationRead(const ErrorStopMessage& message, std::size_t most_lines) {
  ASSERT_FALSE(message.trace.empty());
  EXPECT_LE(message.trace.size(), most_lines);
  EXPECT_EQ(message.trace.front(), message.address);
  const std::vector<std::string> callers = {"ReadBaseListName", "FixLastReadPointers",
                                            "RunSequence"};
  ASSERT_GE(message.trace.size(), callers.size());
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_NE(FunctionAt(message.trace[i]).find(callers[i]), std::string::npos)
        << "trace line " << i << " (0x" << message.trace[i] << ") is "
        << FunctionAt(message.trace[i]) << ", not " << callers[i];
  }
}

TEST(ErrorStop, ShortConfigurationReadOnTerminal) {
  tolvanex_test::TempDirectory bbs;
  ASSERT_TRUE(bbs.WriteFile("tarvix.dat", kShortConfiguration));
  PtyRun run(bbs.path(), {25, 80});
  // Without output post-processing the terminal passes the message's LFs on as they are.
  termios modes = run.SlaveModes();
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  run.SetSlaveModes(modes);
  const termios before = run.SlaveModes();

  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
  run.Send("y");
  const pty_harness::ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(100)) << status.Describe() << run.Transcript();

  const std::string message_text = run.OutputAfter(kPrompt + "Y\r\n");
  const ErrorStopMessage message = ParseErrorStop(message_text, 100);
  ASSERT_TRUE(message.well_formed) << Visible(message_text) << run.Transcript();
  ExpectTraceOfConfigurationRead(message, 9);

  const termios after = run.SlaveModes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(ErrorStop, ShortConfigurationReadIntoAPipe) {
  tolvanex_test::TempDirectory bbs;
  ASSERT_TRUE(bbs.WriteFile("tarvix.dat", kShortConfiguration));
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.input_bytes = std::string("y");  // g++ 12 -O3 -Wrestrict: no bare literal
  const pty_harness::PlainRunResult result = pty_harness::RunPlain(options);
  EXPECT_TRUE(result.status.ExitedWith(100)) << result.status.Describe() << result.errors;

  const std::string marker = kPrompt + "Y\n";
  const std::size_t echo = result.output.find(marker);
  ASSERT_NE(echo, std::string::npos) << Visible(result.output);
  const std::string message_text = result.output.substr(echo + marker.size());
  const ErrorStopMessage message = ParseErrorStop(message_text, 100);
  ASSERT_TRUE(message.well_formed) << Visible(message_text);
  ExpectTraceOfConfigurationRead(message, 257);
}

}  // namespace
