// One run at a time: a run holds a lock on the base list's directory and on the base list from
// the list's open to its close, and on each last-read file while it shifts it; a second run
// that meets one of them stops there. tolvanex-list meets the same locks and names each as the
// stop a run would meet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

const std::string kPrompt = "Run this program? (Y/N): ";
// Generous: the large file takes seconds to shift, minutes under valgrind on a busy machine.
constexpr int kLongWaitMs = 240000;
// Large enough that the first run is still shifting it when the second one reaches the list.
constexpr std::uint32_t kLargeEntries = 1000000;
// Large enough that it is still being shifted when a base list is saved and a second run has
// walked up to the file.
constexpr std::uint32_t kRaceEntries = 2000000;

std::vector<std::uint32_t> Numbers(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> numbers(count);
  for (std::uint32_t i = 0; i < count; ++i) numbers[i] = first + i;
  return numbers;
}

// What one run makes of a last-read file: the first entry gone, from two entries on.
Bytes ShiftedOnce(Bytes bytes) {
  if (bytes.size() >= 8) bytes.erase(bytes.begin(), bytes.begin() + 4);
  return bytes;
}

// The first entry of a file, read alone: the large file is looked at every few milliseconds.
Bytes FirstEntry(const std::string& file) {
  Bytes entry(4, 0);
  std::ifstream stream(file, std::ios::binary);
  stream.read(reinterpret_cast<char*>(entry.data()), 4);
  return entry;
}

// Waits until the first entry of `file` is no longer `first`: a run has begun shifting it.
bool WaitUntilShiftingBegins(const std::string& file, const Bytes& first, int limit_ms) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    if (FirstEntry(file) != first) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// What a run says when the base list or its directory, `path`, is locked by another process;
// each line ended by `line_end`.
std::string ListLockedWords(const std::string& path, const std::string& line_end) {
  return "tolvanex: The run stopped on " + path +
         ": locked by another process (another run of tolvanex or tolvanex-list, or the BBS)." +
         line_end + "tolvanex: Nothing was changed: every last-read file is as it was." + line_end +
         "tolvanex: Another run may be repairing this BBS, or tolvanex-list or the BBS reads its "
         "base list: let it end, and check each file before any other run." +
         line_end + "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz" +
         line_end;
}

// A run in a pseudo-terminal, brought to the question and answered y.
bool StartAndAnswerYes(pty_harness::PtyRun& run) {
  return run.Start() && run.AnswerCursorQuery(1, 1) && run.WaitFor(kPrompt) &&
         (run.Send("y"), run.WaitFor("Y"));
}

TEST(OneRunAtATime, ASecondRunStartedDuringTheFirstChangesNothing) {
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  // A small file before the large one, which the first run has shifted by the time the second
  // starts, and one after it, which it has not.
  const std::vector<std::string> bases = {"before", "large", "after"};
  WriteBaseList(bbs.File("mbases.dat"),
                {{bases[0], root, 1}, {bases[1], root, 1}, {bases[2], root, 1}});
  std::vector<Bytes> original = {EntryBytes({"AAAA", "BBBB", "CCCC"}),
                                 EntryBytes(Numbers(1, kLargeEntries)),
                                 EntryBytes({"XXXX", "YYYY", "ZZZZ"})};
  for (std::size_t i = 0; i < bases.size(); ++i) {
    WriteFileBytes(bbs.File(bases[i] + ".sql"), original[i]);
  }
  const Bytes config = ReadFileBytes(bbs.File("tarvix.dat"));
  const Bytes base_list = ReadFileBytes(bbs.File("mbases.dat"));

  pty_harness::PtyRun first(bbs.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(first)) << first.Transcript();
  ASSERT_TRUE(WaitUntilShiftingBegins(
      bbs.File("large.sql"), Bytes(original[1].begin(), original[1].begin() + 4), kLongWaitMs))
      << first.Transcript();
  pty_harness::PtyRun second(bbs.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(second)) << second.Transcript();
  const pty_harness::ExitStatus second_status = second.WaitForExit(kLongWaitMs);
  const pty_harness::ExitStatus first_status = first.WaitForExit(kLongWaitMs);

  EXPECT_TRUE(first_status.ExitedWith(0)) << first_status.Describe() << first.Transcript();
  EXPECT_TRUE(second_status.ExitedWith(1)) << second_status.Describe() << second.Transcript();
  // The screen's line, then, with the terminal restored, the reason on standard error: the
  // directory's lock, taken first, is the one it meets.
  EXPECT_EQ(second.OutputAfter(kPrompt + "Y"),
            "\r\nERROR: Unable to read MBASES.DAT\r\n" + ListLockedWords(bbs.path(), "\r\n"))
      << second.Transcript();
  for (std::size_t i = 0; i < bases.size(); ++i) {
    EXPECT_EQ(FirstDifference(ReadFileBytes(bbs.File(bases[i] + ".sql")), ShiftedOnce(original[i])),
              "equal")
        << bases[i];
  }
  EXPECT_EQ(ReadFileBytes(bbs.File("tarvix.dat")), config);
  EXPECT_EQ(ReadFileBytes(bbs.File("mbases.dat")), base_list);
}

// A BBS in `bbs` whose base list names `bases` in its own directory, in this order, each
// written with `contents`.
void WriteBbs(const TempDirectory& bbs, const std::vector<std::string>& bases,
              const std::vector<Bytes>& contents) {
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  std::vector<BaseSpec> specs;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    specs.push_back({bases[i], root, 1});
    WriteFileBytes(bbs.File(bases[i] + ".sql"), contents[i]);
  }
  WriteBaseList(bbs.File("mbases.dat"), specs);
}

// A BBS configurator saves the base list as a new file moved over the old name: a lock on the
// old inode no longer guards the name. A second run started then meets the directory's lock.
TEST(OneRunAtATime, ABaseListSavedByRenameDuringARunLetsNoSecondRunIn) {
  TempDirectory bbs;
  const std::vector<std::string> bases = {"before", "large", "after"};
  const std::vector<Bytes> original = {EntryBytes({"AAAA", "BBBB", "CCCC"}),
                                       EntryBytes(Numbers(1, kRaceEntries)),
                                       EntryBytes({"XXXX", "YYYY", "ZZZZ"})};
  WriteBbs(bbs, bases, original);

  pty_harness::PtyRun first(bbs.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(first)) << first.Transcript();
  ASSERT_TRUE(WaitUntilShiftingBegins(
      bbs.File("large.sql"), Bytes(original[1].begin(), original[1].begin() + 4), kLongWaitMs))
      << first.Transcript();
  // cp mbases.dat mbases.new && mv mbases.new mbases.dat
  WriteFileBytes(bbs.File("mbases.new"), ReadFileBytes(bbs.File("mbases.dat")));
  ASSERT_EQ(rename(bbs.File("mbases.new").c_str(), bbs.File("mbases.dat").c_str()), 0);
  pty_harness::PtyRun second(bbs.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(second)) << second.Transcript();
  const pty_harness::ExitStatus second_status = second.WaitForExit(kLongWaitMs);
  const pty_harness::ExitStatus first_status = first.WaitForExit(kLongWaitMs);

  EXPECT_TRUE(first_status.ExitedWith(0)) << first_status.Describe() << first.Transcript();
  EXPECT_TRUE(second_status.ExitedWith(1)) << second_status.Describe() << second.Transcript();
  EXPECT_EQ(second.OutputAfter(kPrompt + "Y"),
            "\r\nERROR: Unable to read MBASES.DAT\r\n" + ListLockedWords(bbs.path(), "\r\n"))
      << second.Transcript();
  for (std::size_t i = 0; i < bases.size(); ++i) {
    EXPECT_EQ(FirstDifference(ReadFileBytes(bbs.File(bases[i] + ".sql")), ShiftedOnce(original[i])),
              "equal")
        << bases[i];
  }
}

// A copy of a BBS made to try the utility first keeps absolute BasePaths: its base list names
// the live BBS's file. Each BBS locks its own base list; the file's own lock keeps the two
// runs from shifting it together.
TEST(OneRunAtATime, TwoBbsDirectoriesThatNameOneFileNeverShiftItTogether) {
  TempDirectory live;
  const std::vector<Bytes> live_original = {EntryBytes({"AAAA", "BBBB", "CCCC"}),
                                            EntryBytes(Numbers(1, kRaceEntries))};
  WriteBbs(live, {"before", "large"}, live_original);
  TempDirectory copy;
  const std::string root = copy.path() + "/";
  WriteConfig(copy.File("tarvix.dat"), root);
  WriteBaseList(copy.File("mbases.dat"),
                {{"own", root, 1}, {"large", live.path() + "/", 1}, {"after", root, 1}});
  const Bytes own = EntryBytes({"OOOO", "PPPP"});
  const Bytes after = EntryBytes({"XXXX", "YYYY"});
  WriteFileBytes(copy.File("own.sql"), own);
  WriteFileBytes(copy.File("after.sql"), after);

  pty_harness::PtyRun first(live.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(first)) << first.Transcript();
  ASSERT_TRUE(WaitUntilShiftingBegins(live.File("large.sql"),
                                      Bytes(live_original[1].begin(), live_original[1].begin() + 4),
                                      kLongWaitMs))
      << first.Transcript();
  pty_harness::PtyRun second(copy.path(), {25, 80});
  ASSERT_TRUE(StartAndAnswerYes(second)) << second.Transcript();
  const pty_harness::ExitStatus second_status = second.WaitForExit(kLongWaitMs);
  const pty_harness::ExitStatus first_status = first.WaitForExit(kLongWaitMs);

  EXPECT_TRUE(first_status.ExitedWith(0)) << first_status.Describe() << first.Transcript();
  EXPECT_TRUE(second_status.ExitedWith(1)) << second_status.Describe() << second.Transcript();
  // The screen as after a whole run; what stopped it, on standard error.
  EXPECT_EQ(second.OutputAfter(kPrompt + "Y"),
            "\r\n\x1b[1B* Processing last read pointers ...\r\n"
            "tolvanex: The run stopped at base record 2, on " +
                live.File("large.sql") +
                ": locked by another process (another run of tolvanex or tolvanex-list, or the "
                "BBS).\r\n"
                "tolvanex: 1 last-read file was repaired before it.\r\n"
                "tolvanex: Base record 2 and the bases after it are untouched.\r\n"
                "tolvanex: Another run may be repairing this file (of a BBS directory whose base "
                "list names it too), or another process uses it: let it end, and check each file "
                "before any other run.\r\n"
                "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\r\n")
      << second.Transcript();
  EXPECT_EQ(FirstDifference(ReadFileBytes(live.File("large.sql")), ShiftedOnce(live_original[1])),
            "equal");
  EXPECT_EQ(ReadFileBytes(live.File("before.sql")), ShiftedOnce(live_original[0]));
  EXPECT_EQ(ReadFileBytes(copy.File("own.sql")), ShiftedOnce(own));
  EXPECT_EQ(ReadFileBytes(copy.File("after.sql")), after);
}

// A lock held by another process (here the test itself, as a run or the BBS would hold it): on
// the base list, on its directory, or on a last-read file. Each program stops where a run
// would, with nothing changed. Held shared, as a look holds it, it stops a run but no look.
// Once it is let go, each goes on.
TEST(OneRunAtATime, EachProgramStopsAtAHeldLockAndGoesOnOnceItIsLetGo) {
  const std::string kRunner = "another run of tolvanex or tolvanex-list, or the BBS";
  const std::string kLooker = "a run of tolvanex, or the BBS";
  struct Case {
    const char* what;
    std::vector<std::string> command;  // empty: the repair, answered y
    std::string output;                // the end of standard output; "@" the held path
    std::string errors;
  };
  struct Held {
    std::string name;  // in the BBS directory; "" for the directory itself
    std::vector<Case> cases;
  };
  const std::string list_held = "ERROR: Unable to read MBASES.DAT\n";
  const std::vector<Held> helds = {
      {"mbases.dat",
       {{"tolvanex", {}, "Y\n" + list_held, ListLockedWords("@", "\n")},
        {"tolvanex-list -l",
         {kTolvanexListBinary, "-l"},
         "stop: @: locked by another process (" + kLooker +
             "): a run would end here with status 1\n  a run changes no file before this stop\n",
         "tolvanex-list: @: locked by another process (" + kLooker + ")\n"},
        {"tolvanex-list",
         {kTolvanexListBinary},
         "",
         "tolvanex-list: @: locked by another process (" + kLooker + ")\n"}}},
      {"",
       {{"tolvanex", {}, "Y\n" + list_held, ListLockedWords("@", "\n")},
        {"tolvanex-list -l",
         {kTolvanexListBinary, "-l"},
         "stop: @: locked by another process (" + kLooker +
             "): a run would end here with status 1\n  a run changes no file before this stop\n",
         "tolvanex-list: @: locked by another process (" + kLooker + ")\n"}}},
      {"general.sql",
       {{"tolvanex",
         {},
         "* Processing last read pointers ...\n",
         "tolvanex: The run stopped at base record 1, on @: locked by another process (" + kRunner +
             ").\ntolvanex: Nothing was changed: every last-read file is as it was.\n"
             "tolvanex: Another run may be repairing this file (of a BBS directory whose base "
             "list names it too), or another process uses it: let it end, and check each file "
             "before any other run.\n"
             "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\n"},
        {"tolvanex-list -l",
         {kTolvanexListBinary, "-l"},
         ": relative names are read from there\nstop: @: locked by another process (" + kLooker +
             "): a run would end here with status 1\n  a run changes no file before this stop\n",
         "tolvanex-list: @: locked by another process (" + kLooker + ")\n"},
        {"tolvanex-list",
         {kTolvanexListBinary},
         "",
         "tolvanex-list: @: locked by another process (" + kLooker + ")\n"},
        {"tolvanex-list --backup",
         {kTolvanexListBinary, "--backup", "sql-backup.tar.gz"},
         "",
         "tolvanex-list: @: locked by another process (" + kLooker +
             ")\ntolvanex-list: sql-backup.tar.gz: removed again: no backup was made\n"}}},
  };

  for (const Held& held : helds) {
    TempDirectory bbs;
    const std::string root = bbs.path() + "/";
    WriteConfig(bbs.File("tarvix.dat"), root);
    WriteBaseList(bbs.File("mbases.dat"), {{"general", root, 1}});
    const Bytes entries = EntryBytes({"AAAA", "BBBB", "CCCC"});
    WriteFileBytes(bbs.File("general.sql"), entries);
    const std::string path = held.name.empty() ? bbs.path() : bbs.File(held.name);
    const auto at_path = [&path](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
      return text;
    };
    const auto run_in_bbs = [&bbs](const std::vector<std::string>& command) {
      pty_harness::PlainRunOptions options;
      options.working_directory = bbs.path();
      options.input_bytes = "y";
      options.command = command;
      return pty_harness::RunPlain(options);
    };

    for (const int kind : {LOCK_EX, LOCK_SH}) {
      const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(holder, 0) << std::strerror(errno);
      ASSERT_EQ(flock(holder, kind | LOCK_NB), 0) << std::strerror(errno);
      for (const Case& c : held.cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + path + (kind == LOCK_EX ? "" : " held shared"));
        const pty_harness::PlainRunResult run = run_in_bbs(c.command);
        const bool stops = kind == LOCK_EX || c.command.empty();
        EXPECT_TRUE(run.status.ExitedWith(stops ? 1 : 0)) << run.status.Describe() << run.errors;
        if (stops) {
          EXPECT_TRUE(run.output.ends_with(at_path(c.output))) << run.output;
        }
        EXPECT_EQ(run.errors, stops ? at_path(c.errors) : "");
        EXPECT_EQ(ReadFileBytes(bbs.File("general.sql")), entries);
        if (unlink(bbs.File("sql-backup.tar.gz").c_str()) == 0) {
          EXPECT_FALSE(stops) << "a backup was left by a run that stopped";
        }
      }
      ASSERT_EQ(close(holder), 0);
    }

    for (const Case& c : held.cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + path + " let go");
      const pty_harness::PlainRunResult run = run_in_bbs(c.command);
      EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(ReadFileBytes(bbs.File("general.sql")), ShiftedOnce(entries));
  }
}

}  // namespace
}  // namespace tolvanex_test
