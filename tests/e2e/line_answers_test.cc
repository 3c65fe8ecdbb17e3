// Where the answer does not come from a terminal in raw mode (a pipe, a file, or the terminal
// in its normal mode because the output goes elsewhere), a whole line is the answer: y or yes
// starts the repair, n or no ends the run, and any other line is ignored, however many a y or
// an n it holds. The end of input answers N.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

const std::string kPrompt = "Run this program? (Y/N): ";
const std::string kScreen =
    "TOLVANEX : Fixes Tarvix BBS's Squish Last Read pointers\n"
    "         : For Tarvix BBS v1.07.3\n"
    "\n"
    "NOTE: THIS PROGRAM SHOULD ONLY BE RAN ONCE!\n"
    "\n" +
    kPrompt;
const std::string kHeading = "\n* Processing last read pointers ...\n";
const std::vector<std::string> kBefore = {"AAAA", "BBBB", "CCCC"};
const std::vector<std::string> kAfter = {"BBBB", "CCCC"};

struct LinesBbs {
  TempDirectory directory;
  LinesBbs() {
    WriteConfig(directory.File("tarvix.dat"), directory.path() + "/");
    WriteBaseList(directory.File("mbases.dat"), {{"general", directory.path() + "/", 1}});
    WriteFileBytes(directory.File("general.sql"), EntryBytes({"AAAA", "BBBB", "CCCC"}));
  }
  std::vector<std::string> Entries() const { return ReadEntries(directory.File("general.sql")); }
};

struct PipedCase {
  const char* name;
  std::string input;
  bool repaired;
};

// Lines from a pipe: only the answer itself answers. A run answered no has opened no file.
TEST(LineAnswers, FromAPipeOnlyTheWordAnswers) {
  const PipedCase cases[] = {
      {"okay", "okay\n", false},
      {"Sorry", "Sorry\n", false},
      {"you bet", "you bet\n", false},
      {"an empty line, then the end of input", "\n", false},
      {"y without a line end", "y", true},
      {"Y", "Y\n", true},
      {"yes with blanks around", " yes \n", true},
      {"YES from a DOS-style line", "YES\r\n", true},
      {"a line ignored, then yes", "okay\nyes\n", true},
      {"the first answer counts", "sorry\nn\ny\n", false},
      // Read to its end: no part of it becomes a line of its own.
      {"a long line ending in yes", std::string(4096, 'x') + "yes\n", false},
      {"a long line, then yes", std::string(4096, 'x') + "\nyes\n", true},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinesBbs bbs;
    TempDirectory logs;
    const std::string open_log = logs.File("opens");
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.directory.path();
    options.input_bytes = c.input;
    options.environment = OpenLogEnvironment(open_log);
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    EXPECT_EQ(run.errors, "");
    if (c.repaired) {
      EXPECT_EQ(pty_harness::Visible(run.output), pty_harness::Visible(kScreen + "Y\n" + kHeading));
      EXPECT_EQ(bbs.Entries(), kAfter);
    } else {
      EXPECT_EQ(pty_harness::Visible(run.output), pty_harness::Visible(kScreen + "N\n"));
      EXPECT_EQ(bbs.Entries(), kBefore);
      std::ifstream log(open_log);
      const std::string opens(std::istreambuf_iterator<char>(log), {});
      EXPECT_EQ(opens, "") << "a run answered no opened files";
    }
  }
}

struct TypedCase {
  const char* name;
  std::string answer;  // typed after "sorry" and Enter
  bool repaired;
};

// `tolvanex | tee log`: the keys come from the terminal in its normal mode, a line at a time,
// and the screen goes into the pipe.
TEST(LineAnswers, TypedIntoATerminalWhoseOutputGoesToAPipe) {
  const TypedCase cases[] = {
      {"sorry, then n", "n\r", false},
      {"sorry, then y", "y\r", true},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinesBbs bbs;
    pty_harness::PtyRun run(bbs.directory.path(), {25, 80});
    run.SendOutputToPipe();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.PipedOutput();
    run.Send("sorry\r");  // Enter sends CR, which the terminal's normal mode makes a line end
    ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.PipedOutput();
    EXPECT_EQ(pty_harness::Visible(run.PipedOutput()), pty_harness::Visible(kScreen))
        << "the ignored line left a trace";
    run.Send(c.answer);
    const pty_harness::ExitStatus status = run.WaitForExit();
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
    if (c.repaired) {
      EXPECT_EQ(pty_harness::Visible(run.PipedOutput()),
                pty_harness::Visible(kScreen + "Y\n" + kHeading));
      EXPECT_EQ(bbs.Entries(), kAfter);
    } else {
      EXPECT_EQ(pty_harness::Visible(run.PipedOutput()), pty_harness::Visible(kScreen + "N\n"));
      EXPECT_EQ(bbs.Entries(), kBefore);
    }
  }
}

// `printf ... | tolvanex` on a terminal: the screen is drawn on the terminal in raw mode, but
// the answer comes from the pipe, and so it is a line there too.
TEST(LineAnswers, FromAPipeWhileTheOutputIsATerminal) {
  const PipedCase cases[] = {
      {"okay", "okay\n", false},
      {"a line ignored, then yes", "okay\nyes\n", true},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinesBbs bbs;
    ASSERT_TRUE(bbs.directory.WriteFile("answer", c.input));
    std::string product;
    for (const std::string& word : pty_harness::ProductCommand()) product += " '" + word + "'";
    pty_harness::PtyRun run(bbs.directory.path(), {25, 80});
    ASSERT_TRUE(run.Start({"/bin/sh", "-c", "cat answer | exec" + product}));
    const pty_harness::ExitStatus status = run.WaitForExit();
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
    EXPECT_TRUE(run.Output().find(kPrompt) != std::string::npos) << run.Transcript();
    const std::string after_prompt = pty_harness::Visible(run.OutputAfter(kPrompt));
    if (c.repaired) {
      EXPECT_TRUE(after_prompt.starts_with("Y\\r\\n")) << after_prompt;
      EXPECT_EQ(bbs.Entries(), kAfter);
    } else {
      EXPECT_EQ(after_prompt, "N\\r\\n");
      EXPECT_EQ(bbs.Entries(), kBefore);
    }
  }
}

}  // namespace
}  // namespace tolvanex_test
