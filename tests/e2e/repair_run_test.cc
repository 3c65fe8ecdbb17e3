// The repair stage end to end: the real binary answered "y" through a pipe, in a fixture BBS.
// With standard output a pipe the console writes plain text with LF line ends, so what comes
// after the echoed answer can be compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

using pty_harness::ExitStatus;
using pty_harness::PlainRunResult;
using pty_harness::PtyRun;

// Runs the binary in `directory` with "y" as its whole standard input.
PlainRunResult RunYesIn(const std::string& directory) {
  // No line end follows the y: the end of input closes the line, and the run still takes it as the
  // answer.
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input = pty_harness::PlainInput::kBytes;
  options.input_bytes = "y";
  return pty_harness::RunPlain(options);
}

// The echo is an upper-case Y although a lower-case y was sent, so the text to look for holds the
// echoed form and its line end.
constexpr const char* kEcho = "Run this program? (Y/N): Y\n";
// The leading LF is the empty line between the echo and the heading. Tests compare the whole rest
// of the output with this text, so one extra message from the repair makes them fail.
constexpr const char* kHeading = "\n* Processing last read pointers ...\n";

// What the run wrote after echoing the answer; the screen before it is not this stage's.
std::string AfterEcho(const PlainRunResult& run) {
  const std::size_t at = run.output.find(kEcho);
  // Without an echo the result is a text that matches no expected value, and the failed comparison
  // then prints the complete output.
  if (at == std::string::npos) return "<no echo in: " + run.output + ">";
  return run.output.substr(at + std::strlen(kEcho));
}

using Entries = std::vector<std::string>;

// A BBS whose data directory is the run directory itself.
class RepairRun : public ::testing::Test {
 protected:
  // Ends in a slash because the program joins paths as written; without it, "general.sql" would be
  // looked for beside the directory, under a longer name.
  std::string Here() const { return bbs_.path() + "/"; }
  std::string File(const char* name) const { return bbs_.File(name); }
  void WriteEntries(const char* name, std::initializer_list<std::string_view> entries) {
    WriteFileBytes(File(name), EntryBytes(entries));
  }
  PlainRunResult RunYes() { return RunYesIn(bbs_.path()); }

  // GoogleTest builds a new fixture object for each test, so files shifted by one test are not
  // seen by the next.
  TempDirectory bbs_;
};

// A list of zero bytes is a valid list with no bases: status 0 and the heading, unlike a list that
// cannot be found, which gives status 1 and no heading.
TEST_F(RepairRun, EmptyBaseListWritesOnlyTheHeading) {
  WriteConfig(File("tarvix.dat"), Here());
  WriteFileBytes(File("mbases.dat"), {});

  const PlainRunResult run = RunYes();

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  EXPECT_EQ(AfterEcho(run), kHeading);
}

TEST_F(RepairRun, ReadsOnlyWholeRecordsOfTheBaseList) {
  WriteConfig(File("tarvix.dat"), Here());
  // The 100 bytes of 0xFF follow the two records as an incomplete third one. They must cause
  // neither a message nor another status, and both real bases must still be shifted.
  WriteBaseList(File("mbases.dat"), {{"first", Here(), 1}, {"second", Here(), 1}},
                Bytes(100, 0xFF));
  WriteEntries("first.sql", {"AAAA", "BBBB", "CCCC", "DDDD"});
  WriteEntries("second.sql", {"1111", "2222"});

  const PlainRunResult run = RunYes();

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  EXPECT_EQ(AfterEcho(run), kHeading);
  // The repair drops the first 4-byte entry, moves the others down one place and cuts the file:
  // CCCC goes from offset 8 to offset 4, and 16 bytes become 12.
  EXPECT_EQ(ReadEntries(File("first.sql")), (Entries{"BBBB", "CCCC", "DDDD"}));
  EXPECT_EQ(ReadEntries(File("second.sql")), (Entries{"2222"}));
}

TEST_F(RepairRun, EveryNonZeroFormatIsSquish) {
  WriteConfig(File("tarvix.dat"), Here());
  // Format 0 must leave its file alone. A program that compared the format with 1 would leave fmt2
  // and fmt255 unshifted and fail below.
  WriteBaseList(File("mbases.dat"), {{"fmt0", Here(), 0},
                                     {"fmt1", Here(), 1},
                                     {"fmt2", Here(), 2},
                                     {"fmt255", Here(), 255}});
  for (const char* name : {"fmt0.sql", "fmt1.sql", "fmt2.sql", "fmt255.sql"}) {
    WriteEntries(name, {"AAAA", "BBBB", "CCCC"});
  }

  const PlainRunResult run = RunYes();

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  EXPECT_EQ(AfterEcho(run), kHeading);
  EXPECT_EQ(ReadEntries(File("fmt0.sql")), (Entries{"AAAA", "BBBB", "CCCC"}));
  for (const char* name : {"fmt1.sql", "fmt2.sql", "fmt255.sql"}) {
    EXPECT_EQ(ReadEntries(File(name)), (Entries{"BBBB", "CCCC"})) << name;
  }
}

TEST_F(RepairRun, UnopenableLastReadFilesAreSkippedWithoutAWord) {
  WriteConfig(File("tarvix.dat"), Here());
  // Bases in a directory of their own, so the name joins BasePath and BaseFileName.
  const std::string msgs = File("msgs") + "/";
  ASSERT_EQ(mkdir(msgs.c_str(), 0755), 0);
  // A directory cannot be opened for writing, whatever the user's rights, so this open fails even
  // when the tests run as root.
  ASSERT_EQ(mkdir((msgs + "folder.sql").c_str(), 0755), 0);
  // The two bases that cannot be opened stand before "general", so its shifted file proves that
  // the run went on past them.
  WriteBaseList(File("mbases.dat"), {{"missing", msgs, 1},
                                     {"folder", msgs, 1},
                                     {"general", msgs, 1},
                                     {"general", msgs, 1}});  // named twice: shifted once
  WriteFileBytes(msgs + "general.sql", EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));

  const PlainRunResult run = RunYes();

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  EXPECT_EQ(AfterEcho(run), kHeading);
  // A second shift for the repeated record would have left CCCC and DDDD alone.
  EXPECT_EQ(ReadEntries(msgs + "general.sql"), (Entries{"BBBB", "CCCC", "DDDD"}));
  struct stat info;
  EXPECT_NE(stat((msgs + "missing.sql").c_str(), &info), 0) << "no file is ever created";
  EXPECT_TRUE(stat((msgs + "folder.sql").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

TEST_F(RepairRun, MissingOrDirectoryConfigurationEndsWithStatus1) {
  for (const bool as_directory : {false, true}) {
    // Each pass needs a directory of its own, as the first must have no tarvix.dat and the second
    // has a directory in its place.
    TempDirectory bbs;
    if (as_directory) {
      ASSERT_EQ(mkdir(bbs.File("tarvix.dat").c_str(), 0755), 0);
    }
    // A base list that would be found, to show that nothing goes on after the message.
    WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
    WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));

    const PlainRunResult run = RunYesIn(bbs.path());

    SCOPED_TRACE(as_directory ? "tarvix.dat is a directory" : "no tarvix.dat");
    EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.Describe() << run.errors;
    // The heading is absent: the configuration is read after the answer and before the heading is
    // written.
    EXPECT_EQ(AfterEcho(run), "ERROR: Unable to read TARVIX.DAT\n");
    EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (Entries{"AAAA", "BBBB"}));
  }
}

TEST_F(RepairRun, ShortConfigurationEndsThroughTheErrorStopWithStatus100) {
  // Written once for all three sizes, since no pass may change these files; a pass that did shift
  // the entries would fail its own last check.
  WriteBaseList(File("mbases.dat"), {{"general", Here(), 1}});
  WriteEntries("general.sql", {"AAAA", "BBBB"});
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1859}}) {
    Bytes config = ConfigRecord(Here());
    // Cutting a valid record makes its length the fault, not its contents. The file can be opened,
    // so the run ends with status 100 and not with the status 1 of a missing file.
    config.resize(size);
    WriteFileBytes(File("tarvix.dat"), config);

    const PlainRunResult run = RunYes();

    SCOPED_TRACE("tarvix.dat of " + std::to_string(size) + " bytes");
    EXPECT_TRUE(run.status.ExitedWith(100)) << run.status.Describe() << run.errors;
    // A search by rfind from position 0 is a test for a prefix; the address after "0x" is left out
    // of the comparison.
    EXPECT_EQ(AfterEcho(run).rfind("Runtime error 100 at 0x", 0), 0u) << AfterEcho(run);
    EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"AAAA", "BBBB"}));
  }
}

TEST_F(RepairRun, OnlyTheFirstConfigurationRecordCounts) {
  Bytes config = ConfigRecord(Here());
  // If this second record were used, the base list would be looked for in /nonexistent/ and the
  // run would end with status 1. The single 'x' after it leaves a tail that must do no harm
  // either.
  const Bytes second = ConfigRecord("/nonexistent/");
  config.insert(config.end(), second.begin(), second.end());
  config.push_back('x');
  WriteFileBytes(File("tarvix.dat"), config);
  WriteBaseList(File("mbases.dat"), {{"general", Here(), 1}});
  WriteEntries("general.sql", {"AAAA", "BBBB"});

  const PlainRunResult run = RunYes();

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  EXPECT_EQ(AfterEcho(run), kHeading);
  EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"BBBB"}));
}

TEST_F(RepairRun, DataPathIsJoinedToTheListNameAsWritten) {
  struct Case {
    std::string what;
    std::string data_path;
    std::string list_file;  // where the base list must be for the run to find it
  };
  const std::string dir = bbs_.path();
  // Fills the name to 250 characters, so that "mbases.dat" is cut to "mbase".
  const std::string long_stem(250 - dir.size() - 1, 'd');
  // In the first case no directory "data" is needed, because the word simply becomes the start of
  // the file name. The empty path works because the run is started inside the fixture's directory.
  const Case cases[] = {
      {"no trailing separator", dir + "/data", dir + "/datambases.dat"},
      {"empty: the working directory", "", dir + "/mbases.dat"},
      {"cut at 255", dir + "/" + long_stem, dir + "/" + long_stem + "mbase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig(File("tarvix.dat"), c.data_path);
    WriteBaseList(c.list_file, {{"general", Here(), 1}});
    // Written anew for each case, because the run before has already shifted it.
    WriteEntries("general.sql", {"AAAA", "BBBB"});

    const PlainRunResult run = RunYes();

    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    EXPECT_EQ(AfterEcho(run), kHeading);
    EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"BBBB"}));
    // Removed so that the next case can find no list but the one at its own path.
    ASSERT_EQ(unlink(c.list_file.c_str()), 0);
  }
}

TEST_F(RepairRun, MissingBaseListEndsWithStatus1) {
  WriteConfig(File("tarvix.dat"), Here() + "nowhere/");
  // The list exists in the working directory, so the run fails only if it keeps to DataPath and
  // does not fall back to where it was started.
  WriteBaseList(File("mbases.dat"), {{"general", Here(), 1}});  // not where DataPath points
  WriteEntries("general.sql", {"AAAA", "BBBB"});

  const PlainRunResult run = RunYes();

  EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.Describe() << run.errors;
  EXPECT_EQ(AfterEcho(run), "ERROR: Unable to read MBASES.DAT\n");
  EXPECT_EQ(ReadEntries(File("general.sql")), (Entries{"AAAA", "BBBB"}));
}

// On a terminal the line ends become cursor movements: CR LF behind text, ESC[1B for the
// empty line that starts in column 1. Nothing follows the heading, not even a reset.
TEST_F(RepairRun, OnATerminalTheRepairWritesExactlyTheHeadingAfterTheEcho) {
  WriteConfig(File("tarvix.dat"), Here());
  const std::string msgs = File("msgs") + "/";
  ASSERT_EQ(mkdir(msgs.c_str(), 0755), 0);
  // One base of each outcome: "general" and "local" are shifted, "echo" has format 0 and stays,
  // and "gone" has no file and is passed over in silence.
  WriteBaseList(File("mbases.dat"),
                {{"general", msgs, 1}, {"echo", msgs, 0}, {"gone", msgs, 2}, {"local", msgs, 255}});
  WriteFileBytes(msgs + "general.sql", EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));
  WriteFileBytes(msgs + "echo.sql", EntryBytes({"EEEE", "FFFF"}));
  WriteFileBytes(msgs + "local.sql", EntryBytes({"LLLL", "MMMM", "NNNN"}));

  PtyRun run(bbs_.path(), {25, 80});
  ASSERT_TRUE(run.Start());
  // The program asks the terminal for the cursor position before it draws. Left unanswered, it
  // would wait and then home the cursor, so the answer must come before the wait for the prompt.
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor("(Y/N): ")) << run.Transcript();
  run.Send("Y");
  const ExitStatus status = run.WaitForExit();

  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
  // The output is taken from behind the prompt, so the echoed Y and its line end belong to the
  // comparison here, unlike in AfterEcho.
  EXPECT_EQ(pty_harness::Visible(run.OutputAfter("(Y/N): ")),
            pty_harness::Visible("Y\r\n\x1b[1B* Processing last read pointers ...\r\n"))
      << run.Transcript();
  EXPECT_EQ(ReadEntries(msgs + "general.sql"), (Entries{"BBBB", "CCCC", "DDDD"}));
  EXPECT_EQ(ReadEntries(msgs + "echo.sql"), (Entries{"EEEE", "FFFF"}));
  EXPECT_EQ(ReadEntries(msgs + "local.sql"), (Entries{"MMMM", "NNNN"}));
}

}  // namespace
}  // namespace tolvanex_test
