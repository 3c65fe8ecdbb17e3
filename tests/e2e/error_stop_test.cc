// A file operation that fails ends the run with "Runtime error N at 0xADDR", a trace of code
// addresses that addr2line turns into our functions, and status N; the terminal is restored
// before the message is written. Then, on standard error, what the stop left and what to do.
// The trace is whole also when the stop comes for want of descriptors.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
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
// The name as the run took it, in the directory it was taken from.
std::string ShortConfigurationWords(const std::string& directory) {
  return "tolvanex: The run stopped on tarvix.dat in " + directory +
         ": short read (error 100).\n"
         "tolvanex: Nothing was changed: every last-read file is as it was.\n"
         "tolvanex: Mend the cause and run tolvanex once more.\n";
}

struct ErrorStopMessage {
  bool well_formed = false;
  std::string address;             // eight upper-case hex digits
  std::vector<std::string> trace;  // the same, one per trace line
  std::string after;               // what follows the message's empty line
};

bool IsAddress(std::string_view digits) {
  if (digits.size() != 8) return false;
  for (const char digit : digits) {
    if (!((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F'))) return false;
  }
  return true;
}

// The whole message, nothing before it: the first line, one or more trace lines, an empty
// line, each ended by a single LF.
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
  parsed.well_formed = !parsed.trace.empty() && text.starts_with("\n");
  if (parsed.well_formed) parsed.after = text.substr(1);
  return parsed;
}

// The first line addr2line prints for an address of the binary: with "-f" the function ("??"
// when it names none), without it "FILE:LINE" ("??:0" or "??:?" without line information).
std::string Addr2line(const std::string& options, const std::string& address) {
  const std::string command = std::string(kAddr2line) + " " + options + " -e '" +
                              pty_harness::ProductBinary() + "' 0x" + address + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(addr2line did not start)";
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string text = got ? line : "(no output)";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string FunctionAt(const std::string& address) { return Addr2line("-f", address); }

// The source line that addr2line names for an address, read from the source tree, and in
// `where` the FILE:LINE it printed; empty in a build without line information. The build maps
// the source and build directories away, so FILE is relative, and may start with the build
// directory's own relative name: the first of its tails that is a file of the tree is the one.
std::string SourceLineAt(const std::string& address, std::string& where) {
  where = Addr2line("", address);
  const std::size_t colon = where.rfind(':');
  if (colon == std::string::npos || where.starts_with("??")) return {};
  const int number = std::atoi(where.c_str() + colon + 1);
  if (number <= 0) return {};
  std::string file = where.substr(0, colon);
  std::ifstream source;
  while (!file.empty()) {
    source.open(std::string(kSourceDirectory) + "/" + file);
    if (source.is_open()) break;
    const std::size_t slash = file.find('/');
    file = slash == std::string::npos ? std::string() : file.substr(slash + 1);
  }
  std::string text;
  for (int i = 0; i < number && std::getline(source, text); ++i) {
  }
  return source ? text : "(no such line in the sources)";
}

// Checks the trace against the call chain of the failing check, innermost first.
void ExpectTrace(const ErrorStopMessage& message, std::size_t most_lines,
                 const std::vector<std::string>& callers) {
  ASSERT_FALSE(message.trace.empty());
  EXPECT_LE(message.trace.size(), most_lines);
  EXPECT_EQ(message.trace.front(), message.address);
  ASSERT_GE(message.trace.size(), callers.size());
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_NE(FunctionAt(message.trace[i]).find(callers[i]), std::string::npos)
        << "trace line " << i << " (0x" << message.trace[i] << ") is "
        << FunctionAt(message.trace[i]) << ", not " << callers[i];
  }
  // Every line resolves to a function of the binary, in a static one the C library's start-up
  // past main too.
  for (const std::string& address : message.trace) {
    EXPECT_FALSE(FunctionAt(address).starts_with("??")) << "0x" << address << " names no function";
  }
  // Each address is a call site, not a return address: with line information, addr2line names
  // the line of the failing check itself, not the line after it.
  std::string where;
  const std::string check_line = SourceLineAt(message.address, where);
  if (!check_line.empty()) {
    EXPECT_NE(check_line.find("CheckIo()"), std::string::npos)
        << "0x" << message.address << " is " << where << ": " << check_line;
  }
}

const std::vector<std::string> kConfigurationReaders = {"ReadBaseListName", "FixLastReadPointers",
                                                        "RunSequence"};

// Standard output from the first line of the error stop on; empty when there is none.
std::string ErrorStopOf(const pty_harness::PlainRunResult& result) {
  const std::size_t echo = result.output.find(kPrompt + "Y\n");
  const std::size_t stop = result.output.find("Runtime error ", echo);
  return echo == std::string::npos || stop == std::string::npos ? std::string()
                                                                : result.output.substr(stop);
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
  ExpectTrace(message, 9, kConfigurationReaders);
  // Standard error is the same terminal, the console already shut down: plain lines.
  EXPECT_EQ(message.after, ShortConfigurationWords(bbs.path()));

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

  // The message follows the echo at once.
  ASSERT_TRUE(result.output.find(kPrompt + "Y\nRuntime error ") != std::string::npos)
      << Visible(result.output);
  const ErrorStopMessage message = ParseErrorStop(ErrorStopOf(result), 100);
  ASSERT_TRUE(message.well_formed) << Visible(result.output);
  ExpectTrace(message, 257, kConfigurationReaders);
  EXPECT_EQ(message.after, "");
  EXPECT_EQ(result.errors, ShortConfigurationWords(bbs.path()));
}

// tolvanex-list reports the stop a run would meet in its own one line; the repair's words of
// what a stop left behind are not its to say.
TEST(ErrorStop, TheListSaysOnlyItsOwnLine) {
  tolvanex_test::TempDirectory bbs;
  ASSERT_TRUE(bbs.WriteFile("tarvix.dat", kShortConfiguration));
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.command = {kTolvanexListBinary};
  const pty_harness::PlainRunResult result = pty_harness::RunPlain(options);
  EXPECT_TRUE(result.status.ExitedWith(100)) << result.status.Describe();
  EXPECT_EQ(result.errors, "tolvanex-list: tarvix.dat: short read (error 100)\n");
  EXPECT_EQ(result.output, "");
}

// The terminal turns each line end into CR LF.
std::string OnTerminal(const std::string& lines) {
  std::string shown;
  for (const char c : lines) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return shown;
}

// The preview says its stop on standard output and on standard error; where both reach one
// terminal, or one pipe or file, the sysop reads it once, as its "stop:" line. Where they part,
// each keeps its line, since a script may read either.
TEST(ErrorStop, ThePreviewSaysItsStopOnceWhereBothStreamsMeet) {
  tolvanex_test::TempDirectory bbs;
  ASSERT_TRUE(bbs.WriteFile("tarvix.dat", kShortConfiguration));
  const std::string stop =
      "stop: tarvix.dat: short read (error 100): a run would end here with status 100\n"
      "  a run changes no file before this stop\n";
  const std::string error = "tolvanex-list: tarvix.dat: short read (error 100)\n";
  for (const bool output_piped : {false, true}) {
    SCOPED_TRACE(output_piped ? "on a terminal, the output piped" : "both on one terminal");
    PtyRun run(bbs.path(), {25, 80});
    if (output_piped) run.SendOutputToPipe();
    ASSERT_TRUE(run.Start({kTolvanexListBinary, "-l"}));
    const pty_harness::ExitStatus status = run.WaitForExit();
    EXPECT_TRUE(status.ExitedWith(100)) << status.Describe();
    EXPECT_EQ(run.Output(), OnTerminal(output_piped ? error : stop)) << run.Transcript();
    EXPECT_EQ(run.PipedOutput(), output_piped ? stop : "");
  }
  struct Case {
    const char* streams;
    std::vector<std::string> command;
    std::string output;
    std::string errors;
  };
  const std::string list = kTolvanexListBinary;
  const Case cases[] = {
      {"two pipes", {list, "-l"}, stop, error},
      {"one pipe for both", {"/bin/sh", "-c", "exec \"$0\" -l 2>&1", list}, stop, ""},
      {"one file for both",
       {"/bin/sh", "-c", "\"$0\" -l >log 2>&1; status=$?; cat log; exit $status", list},
       stop,
       ""},
      {"a file and a pipe",
       {"/bin/sh", "-c", "\"$0\" -l >log; status=$?; cat log; exit $status", list},
       stop,
       error},
      // Without -l the stop has its one line on standard error, wherever that goes.
      {"one pipe for both, no preview", {"/bin/sh", "-c", "exec \"$0\" 2>&1", list}, error, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streams);
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.command = c.command;
    const pty_harness::PlainRunResult result = pty_harness::RunPlain(options);
    EXPECT_TRUE(result.status.ExitedWith(100)) << result.status.Describe() << result.errors;
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
  }
}

// One terminal reached through two device files: standard output opened through /dev/tty (the
// controlling terminal), standard error through the terminal's own device file, or through a
// device file of /dev/tty's number made beside the BBS. They are not one file, but one
// terminal: the stop is read once.
TEST(ErrorStop, ThePreviewSaysItsStopOnceOnOneTerminalThroughTwoDeviceFiles) {
  // The kernel names the terminal behind a stream (TIOCGDEV); qemu-user passes that request on
  // to no one, and the program then has only the device numbers to go by.
  if (pty_harness::ProgramsRunEmulated()) {
    GTEST_SKIP() << "qemu-user does not pass on the request that names a stream's terminal";
  }
  const struct {
    const char* errors;
    const char* streams;  // the shell's redirections; exit 77 where they cannot be made
  } cases[] = {
      {"the terminal's own device file", "exec >/dev/tty || exit 77"},
      {"a second device file of /dev/tty",
       "mknod \"$1\" c 5 0 2>/dev/null && exec >/dev/tty 2>\"$1\" || exit 77"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errors);
    if (c.streams[0] == 'm' && geteuid() != 0) {
      std::printf("skipped \"%s\": making a device file needs root\n", c.errors);
      continue;
    }
    tolvanex_test::TempDirectory bbs;
    ASSERT_TRUE(bbs.WriteFile("tarvix.dat", kShortConfiguration));
    tolvanex_test::TempDirectory nodes;
    PtyRun run(bbs.path(), {25, 80});
    ASSERT_TRUE(run.Start({"/bin/sh", "-c", std::string(c.streams) + "; exec \"$0\" -l",
                           kTolvanexListBinary, nodes.File("terminal")}));
    const pty_harness::ExitStatus status = run.WaitForExit();
    if (status.ExitedWith(77)) {
      std::printf("skipped \"%s\": the device file could not be made or opened\n", c.errors);
      continue;
    }
    EXPECT_TRUE(status.ExitedWith(100)) << status.Describe();
    EXPECT_EQ(run.Output(),
              OnTerminal("stop: tarvix.dat: short read (error 100): a run would end here with "
                         "status 100\n  a run changes no file before this stop\n"))
        << run.Transcript();
  }
}

// With no descriptor to spare, the open of the first last-read file fails (EMFILE): the stop
// must still trace every caller, though a dynamic build could not load its unwinder now.
TEST(ErrorStop, OutOfDescriptorsTracesEveryCaller) {
  tolvanex_test::TempDirectory bbs;
  tolvanex_test::WriteConfig(bbs.File("tarvix.dat"), bbs.path() + "/");
  tolvanex_test::WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
  const tolvanex_test::Bytes entries = tolvanex_test::EntryBytes({"AAAA", "BBBB"});
  tolvanex_test::WriteFileBytes(bbs.File("general.sql"), entries);
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.input_bytes = std::string("y");
  // The binary itself, never under a wrapper that needs descriptors of its own.
  options.command = {pty_harness::ProductBinary()};
  options.open_files = 5;  // the standard streams, the base list and its directory
  // In a sanitized build the leak check at the exit needs descriptors of its own.
  options.environment = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=86"};
  const pty_harness::PlainRunResult result = pty_harness::RunPlain(options);
  EXPECT_TRUE(result.status.ExitedWith(4)) << result.status.Describe() << result.errors;

  const ErrorStopMessage message = ParseErrorStop(ErrorStopOf(result), 4);
  ASSERT_TRUE(message.well_formed) << Visible(result.output);
  EXPECT_GT(message.trace.size(), 1U) << "the failing check alone: no caller traced";
  // The walk's refusal step, where the open's error is checked, is a frame of its own; or it
  // is inlined into the walk's visit, whose frame its address then names; or an optimising
  // build folded it away.
  const bool refusal_named =
      FunctionAt(message.trace.front()).find("HandedOnRefused") != std::string::npos;
  const bool refusal_frame =
      refusal_named && message.trace.size() > 1 &&
      FunctionAt(message.trace[1]).find("VisitLastReadFile") != std::string::npos;
  std::vector<std::string> callers;
  if (refusal_named) callers.push_back("HandedOnRefused");
  if (!refusal_named || refusal_frame) callers.push_back("VisitLastReadFile");
  for (const char* caller : {"WalkBaseList", "FixLastReadPointers", "RunSequence"}) {
    callers.push_back(caller);
  }
  ExpectTrace(message, 257, callers);
  EXPECT_EQ(result.errors, "tolvanex: The run stopped at base record 1, on " +
                               bbs.File("general.sql") +
                               ": too many open files (error 4).\n"
                               "tolvanex: Nothing was changed: every last-read file is as it "
                               "was.\n"
                               "tolvanex: Mend the cause and run tolvanex once more.\n");
  EXPECT_EQ(tolvanex_test::ReadFileBytes(bbs.File("general.sql")), entries);
}

}  // namespace
