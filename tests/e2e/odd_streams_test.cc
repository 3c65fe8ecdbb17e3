// Standard streams in the odd forms a sysop's shell or a script can hand over: input that has
// ended or is closed, output to a file, into a pipe nobody reads any more, into a device that
// refuses every write, or closed. The run must end as the console's rules say, and a repair
// answered Y must still be whole and right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

const std::string kPrompt = "Run this program? (Y/N): ";
const std::string kHeading = "\n* Processing last read pointers ...\n";

// A BBS of a base to repair, one of a single entry and one of another format.
struct OddStreamsBbs {
  TempDirectory directory;
  Bytes config;
  Bytes base_list;
  OddStreamsBbs() {
    const std::string root = directory.path() + "/";
    WriteConfig(directory.File("tarvix.dat"), root);
    WriteBaseList(directory.File("mbases.dat"),
                  {{"general", root, 1}, {"single", root, 1}, {"netmail", root, 0}});
    WriteFileBytes(directory.File("general.sql"), EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));
    WriteFileBytes(directory.File("single.sql"), EntryBytes({"SSSS"}));
    WriteFileBytes(directory.File("netmail.sql"), EntryBytes({"NNNN", "MMMM"}));
    config = ReadFileBytes(directory.File("tarvix.dat"));
    base_list = ReadFileBytes(directory.File("mbases.dat"));
  }
  // Screen text that went to a BBS file opened on a standard stream's number shows here.
  void ExpectBbsFilesUnwritten() const {
    EXPECT_EQ(ReadFileBytes(directory.File("tarvix.dat")), config);
    EXPECT_EQ(ReadFileBytes(directory.File("mbases.dat")), base_list);
  }
  std::vector<std::string> Entries(const std::string& name) const {
    return ReadEntries(directory.File(name));
  }
  void ExpectUntouched() const {
    ExpectBbsFilesUnwritten();
    EXPECT_EQ(Entries("general.sql"), (std::vector<std::string>{"AAAA", "BBBB", "CCCC", "DDDD"}));
    EXPECT_EQ(Entries("single.sql"), (std::vector<std::string>{"SSSS"}));
    EXPECT_EQ(Entries("netmail.sql"), (std::vector<std::string>{"NNNN", "MMMM"}));
  }
  void ExpectRepaired() const {
    ExpectBbsFilesUnwritten();
    EXPECT_EQ(Entries("general.sql"), (std::vector<std::string>{"BBBB", "CCCC", "DDDD"}));
    EXPECT_EQ(Entries("single.sql"), (std::vector<std::string>{"SSSS"}));
    EXPECT_EQ(Entries("netmail.sql"), (std::vector<std::string>{"NNNN", "MMMM"}));
  }
};

// Input that gives no answer: the run takes it as N, touches nothing and ends well.
TEST(OddStreams, InputAtItsEndOrClosedAnswersNo) {
  for (const pty_harness::PlainInput input :
       {pty_harness::PlainInput::kDevNull, pty_harness::PlainInput::kClosed}) {
    SCOPED_TRACE(input == pty_harness::PlainInput::kDevNull ? "/dev/null" : "closed");
    OddStreamsBbs bbs;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.directory.path();
    options.input = input;
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe();
    EXPECT_TRUE(run.output.ends_with(kPrompt + "N\n")) << pty_harness::Visible(run.output);
    EXPECT_EQ(run.errors, "");
    bbs.ExpectUntouched();
  }
}

// Written to a file, the screen is plain text: no escape sequences, LF line ends.
TEST(OddStreams, OutputToAFileIsPlainTextAndTheRepairIsWhole) {
  OddStreamsBbs bbs;
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.directory.path();
  options.input_bytes = std::string("y");  // g++ 12 -O3 -Wrestrict: no bare literal
  options.output = pty_harness::PlainOutput::kFile;
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe();
  EXPECT_EQ(run.output,
            "TOLVANEX : Fixes Tarvix BBS's Squish Last Read pointers\n"
            "         : For Tarvix BBS v1.07.3\n"
            "\n"
            "NOTE: THIS PROGRAM SHOULD ONLY BE RAN ONCE!\n"
            "\n" +
                kPrompt + "Y\n" + kHeading)
      << pty_harness::Visible(run.output);
  EXPECT_EQ(run.errors, "");
  bbs.ExpectRepaired();
}

// Output nobody can take: the writes are dropped, the run is not cut short by SIGPIPE, and
// the repair is done as if the screen were there.
TEST(OddStreams, RefusedOutputIsDroppedAndTheRepairIsWhole) {
  const struct {
    const char* label;
    pty_harness::PlainOutput output;
  } cases[] = {
      {"pipe whose reader has closed", pty_harness::PlainOutput::kReaderGone},
      {"/dev/full", pty_harness::PlainOutput::kDevFull},
      {"closed", pty_harness::PlainOutput::kClosed},
  };
  for (const auto& odd : cases) {
    SCOPED_TRACE(odd.label);
    OddStreamsBbs bbs;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.directory.path();
    options.input_bytes = std::string("y");  // g++ 12 -O3 -Wrestrict: no bare literal
    options.output = odd.output;
    // The child starts with SIGPIPE at its default action, so a write into the dead pipe
    // would kill it unless the product itself guards against that.
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe();
    EXPECT_EQ(run.errors, "");
    bbs.ExpectRepaired();
  }
}

// A line of the programs' own that cannot be written ends them with the write's status and a
// message that says why: a reader that went away (as `| head -1` does) is no disk error.
TEST(OddStreams, UnwritableLinesEndTheProgramSayingWhy) {
  OddStreamsBbs bbs;
  TempDirectory empty_backup;  // holds none of the files: the check has a line for each
  const std::vector<std::string> check = {kTolvanexListBinary, "--check", empty_backup.path()};
  // A program started with SIGPIPE ignored meets the closed pipe as a failed write.
  const std::vector<std::string> help_ignoring_sigpipe = {
      "/bin/sh", "-c", "trap '' PIPE; exec \"$0\" --help", pty_harness::ProductBinary()};
  const struct {
    const char* label;
    std::vector<std::string> command;
    pty_harness::PlainOutput output;
    std::string message;
  } cases[] = {
      {"check into a pipe whose reader has closed", check, pty_harness::PlainOutput::kReaderGone,
       "tolvanex-list: standard output was closed (error 101)\n"},
      {"check into /dev/full", check, pty_harness::PlainOutput::kDevFull,
       "tolvanex-list: standard output: disk error (error 101)\n"},
      {"help into a pipe whose reader has closed", help_ignoring_sigpipe,
       pty_harness::PlainOutput::kReaderGone, "tolvanex: standard output was closed (error 101)\n"},
  };
  for (const auto& odd : cases) {
    SCOPED_TRACE(odd.label);
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.directory.path();
    options.command = odd.command;
    options.output = odd.output;
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(101)) << run.status.Describe();
    EXPECT_EQ(run.errors, odd.message);
  }
  bbs.ExpectUntouched();
}

}  // namespace
}  // namespace tolvanex_test
