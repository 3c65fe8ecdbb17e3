// tolvanex --backup FILE: the same command, repeated, run in two terminals at once, killed at
// any kind of call and started again, stopped by a file it may not rewrite and started again
// once that is mended, ends with every file repaired exactly once against FILE; a file in a
// state no run goes on from stops it before anything is changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/random_bbs.h"
#include "support/scratch_mounts.h"
#include "support/shift_model.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 14;
constexpr int kRefused = 15;
constexpr uid_t kNobody = 65534;
const std::string kRepairedOnce = "the check: every file repaired exactly once";

// Every program the test starts has a TMPDIR of the test's own, removed with everything in it
// however the test ends: a run killed on purpose cannot remove its private directory.
class GuardedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("TMPDIR"); value != nullptr) saved_ = value;
    // Open to the unprivileged user some runs are made as, as /tmp is.
    chmod(temporary_.path().c_str(), 01777);
    setenv("TMPDIR", temporary_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  TempDirectory temporary_;
  std::optional<std::string> saved_;
};

pty_harness::PlainRunResult Guarded(const std::string& bbs, const std::string& file,
                                    std::optional<uid_t> user = std::nullopt,
                                    const std::vector<std::string>& prefix = {}) {
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs;
  options.input_bytes = "y\n";
  options.limit_ms = 120000;
  options.user = user;
  std::vector<std::string> command = prefix;
  for (const std::string& part : prefix.empty()
                                     ? pty_harness::ProductCommand()
                                     : std::vector<std::string>{pty_harness::ProductBinary()}) {
    command.push_back(part);
  }
  command.push_back("--backup");
  command.push_back(file);
  options.command = command;
  return pty_harness::RunPlain(options);
}

pty_harness::PlainRunResult List(const std::string& bbs, const std::vector<std::string>& arguments,
                                 std::optional<uid_t> user = std::nullopt) {
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs;
  options.limit_ms = 120000;
  options.user = user;
  options.command = {kTolvanexListBinary};
  for (const std::string& argument : arguments) options.command.push_back(argument);
  return pty_harness::RunPlain(options);
}

bool HaveStrace() { return access("/usr/bin/strace", X_OK) == 0; }

// A BBS of four Squish bases: five entries, three and a piece, one entry (left as it is), seven;
// and a fifth whose file is missing.
struct SmallBbs {
  TempDirectory bbs;
  std::map<std::string, Bytes> saved;

  SmallBbs() {
    const std::string here = bbs.path() + "/";
    WriteConfig(bbs.File("tarvix.dat"), here);
    WriteBaseList(bbs.File("mbases.dat"),
                  {{"a", here}, {"b", here}, {"c", here}, {"d", here}, {"e", here}});
    saved["a.sql"] = EntryBytes({1u, 2u, 3u, 4u, 5u});
    saved["b.sql"] = EntryBytes({11u, 12u, 13u});
    saved["b.sql"].push_back(0xEE);
    saved["b.sql"].push_back(0xEF);
    saved["c.sql"] = EntryBytes({21u});
    saved["d.sql"] = EntryBytes({31u, 32u, 33u, 34u, 35u, 36u, 37u});
    Reset();
  }
  void Reset() const {
    for (const auto& [name, bytes] : saved) WriteFileBytes(bbs.File(name), bytes);
  }
  std::string Backup() const { return bbs.Beside(".backup.tar.gz"); }
  // Every file as `runs` whole runs leave it, or the first difference.
  std::string Differences(int runs) const {
    std::string found;
    for (const auto& [name, bytes] : saved) {
      const std::string difference =
          FirstDifference(ReadFileBytes(bbs.File(name)), Runs(bytes, runs));
      if (difference != "equal") found += name + ": " + difference + "\n";
    }
    return found;
  }
};

// The archive and anything a killed run left beside it.
void RemoveBackupAndLeftovers(const std::string& backup) {
  const fs::path path(backup);
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    if (entry.path().filename().string().starts_with(path.filename().string())) {
      fs::remove(entry.path());
    }
  }
}

TEST_F(GuardedRun, TheSameCommandRepeatedRepairsEveryFileOnce) {
  SmallBbs tree;
  const std::string backup = tree.Backup();
  {
    SCOPED_TRACE("answered N: nothing is made or changed");
    pty_harness::PlainRunOptions options;
    options.working_directory = tree.bbs.path();
    options.input_bytes = "n\n";
    options.command = pty_harness::ProductCommand();
    options.command.push_back("--backup");
    options.command.push_back(backup);
    const Snapshot before = Take({tree.bbs.path()});
    const pty_harness::PlainRunResult no = pty_harness::RunPlain(options);
    EXPECT_TRUE(no.status.ExitedWith(0)) << no.status.Describe() << no.errors;
    EXPECT_EQ(no.errors, "");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(Take({tree.bbs.path()}), before);
  }
  const pty_harness::PlainRunResult first = Guarded(tree.bbs.path(), backup);
  ASSERT_TRUE(first.status.ExitedWith(0)) << first.status.Describe() << first.errors;
  EXPECT_NE(first.errors.find("tolvanex: against " + backup +
                              " (made by this run): 3 files repaired, 0 found repaired already, 0 "
                              "finished, 1 left as they are, 0 skipped; " +
                              kRepairedOnce + "\n"),
            std::string::npos)
      << first.errors;
  EXPECT_EQ(tree.Differences(1), "");
  EXPECT_FALSE(fs::exists(backup + ".partial-" + std::to_string(0)));
  for (int again = 0; again < 2; ++again) {
    const pty_harness::PlainRunResult run = Guarded(tree.bbs.path(), backup);
    ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    EXPECT_NE(run.errors.find("tolvanex: against " + backup +
                              ": 0 files repaired, 3 found repaired already, 0 finished, 1 left "
                              "as they are, 0 skipped; " +
                              kRepairedOnce + "\n"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(tree.Differences(1), "");
  }
  const pty_harness::PlainRunResult check = List(tree.bbs.path(), {"--check", backup});
  EXPECT_NE(check.output.find("every file repaired exactly once"), std::string::npos)
      << check.output << check.errors;
}

// Each kind of call a run makes on its way, the K-th one killed: the archive's writes and its
// placing, each move, each flush, each cut, the lock of each file (between two files). The same
// command afterwards repairs every file exactly once, and a third run finds them so.
TEST_F(GuardedRun, KilledAtEveryKindOfCallThenTheSameCommand) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  if (pty_harness::ProgramsRunEmulated())
    GTEST_SKIP() << "strace does not follow emulated programs";
  SmallBbs tree;
  const std::string backup = tree.Backup();
  // On the last-read files alone: 4 + 2 + 6 moves, three files flushed twice and cut. On every
  // file: the backup's own writes and flushes, its placing, the two locks of the list, then four
  // files' shared locks in the listing's and the proof's walks and four exclusive ones in the
  // repair.
  const struct {
    const char* call;
    int last;
    bool last_read_files_alone;
  } kCalls[] = {
      {"pwrite64", 12, true}, {"fdatasync", 3, true},  {"ftruncate,?ftruncate64", 3, true},
      {"fsync", 3, true},     {"pwrite64", 3, false},  {"write", 3, false},
      {"fsync", 3, false},    {"renameat2", 1, false}, {"flock", 14, false}};
  for (const auto& kind : kCalls) {
    for (int when = 1; when <= kind.last; ++when) {
      SCOPED_TRACE(std::string(kind.call) + " number " + std::to_string(when) +
                   (kind.last_read_files_alone ? " on the last-read files" : ""));
      tree.Reset();
      // What killed runs left beside FILE stays: it must not stand in the way of the next.
      fs::remove(backup);
      std::vector<std::string> strace = {"/usr/bin/strace", "-f", "-o",
                                         "/dev/null",       "-E", kNoLeakCheckUnderTrace};
      if (kind.last_read_files_alone) {
        for (const char* name : {"a.sql", "b.sql", "d.sql"}) {
          strace.push_back("-P");
          strace.push_back(tree.bbs.File(name));
        }
      }
      strace.push_back("-e");
      strace.push_back("inject=" + std::string(kind.call) +
                       ":signal=KILL:when=" + std::to_string(when));
      const pty_harness::PlainRunResult killed =
          Guarded(tree.bbs.path(), backup, std::nullopt, strace);
      if (kind.last_read_files_alone) {
        EXPECT_TRUE(killed.status.KilledBy(SIGKILL)) << killed.status.Describe() << killed.errors;
      }
      const pty_harness::PlainRunResult again = Guarded(tree.bbs.path(), backup);
      ASSERT_TRUE(again.status.ExitedWith(0))
          << again.status.Describe() << again.errors << "\nkilled run: " << killed.errors;
      ASSERT_EQ(tree.Differences(1), "") << killed.errors << again.errors;
      const pty_harness::PlainRunResult third = Guarded(tree.bbs.path(), backup);
      ASSERT_TRUE(third.status.ExitedWith(0)) << third.errors;
      EXPECT_NE(third.errors.find(": 0 files repaired, 3 found repaired already"),
                std::string::npos)
          << third.errors;
    }
  }
  RemoveBackupAndLeftovers(backup);
}

// A disk error in the middle of a file: the stop's words name FILE and the same command, which
// then finishes that file and repairs the rest.
TEST_F(GuardedRun, AfterADiskErrorTheSameCommandFinishes) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  if (pty_harness::ProgramsRunEmulated())
    GTEST_SKIP() << "strace does not follow emulated programs";
  SmallBbs tree;
  const std::string backup = tree.Backup();
  const pty_harness::PlainRunResult failed =
      Guarded(tree.bbs.path(), backup, std::nullopt,
              {"/usr/bin/strace", "-f", "-o", "/dev/null", "-E", kNoLeakCheckUnderTrace, "-P",
               tree.bbs.File("b.sql"), "-e", "inject=pwrite64:error=ENOSPC:when=2"});
  EXPECT_TRUE(failed.status.ExitedWith(101)) << failed.status.Describe() << failed.errors;
  EXPECT_NE(failed.errors.find("tolvanex: " + tree.bbs.File("b.sql") +
                               ": 1 of 2 entries moved, not cut.\n"),
            std::string::npos)
      << failed.errors;
  EXPECT_NE(failed.errors.find("tolvanex: Mend the cause and run tolvanex --backup " + backup +
                               " once more: it goes on from where this run stopped, and "
                               "finishes a file it left part-way.\ntolvanex: Each file's state: "
                               "tolvanex-list --check " +
                               backup + "\n"),
            std::string::npos)
      << failed.errors;
  EXPECT_EQ(failed.errors.find("sql-backup.tar.gz"), std::string::npos) << failed.errors;
  const pty_harness::PlainRunResult again = Guarded(tree.bbs.path(), backup);
  EXPECT_TRUE(again.status.ExitedWith(0)) << again.status.Describe() << again.errors;
  EXPECT_NE(again.errors.find(": 1 file repaired, 1 found repaired already, 1 finished"),
            std::string::npos)
      << again.errors;
  EXPECT_EQ(tree.Differences(1), "");
  RemoveBackupAndLeftovers(backup);
}

// A file in a state no run goes on from: the run stops before any change, naming the file, its
// state and the way on.
TEST_F(GuardedRun, AStateNoRunGoesOnFromStopsItBeforeAnyChange) {
  const struct {
    const char* name;
    const char* state;
  } kCases[] = {
      {"shifted twice", "shifted 2 times"},
      {"several runs", "changed by several runs, some cut short"},
      {"changed otherwise", "changed otherwise"},
      {"not in the backup", "not in the backup"},
      {"a member missing now", "gone"},
  };
  for (const auto& refused : kCases) {
    SCOPED_TRACE(refused.name);
    SmallBbs tree;
    const std::string backup = tree.Backup();
    const pty_harness::PlainRunResult made = List(tree.bbs.path(), {"--backup", backup});
    ASSERT_TRUE(made.status.ExitedWith(0)) << made.errors;
    const std::string state(refused.state);
    std::string file = tree.bbs.File("d.sql");
    if (state == "shifted 2 times") {
      WriteFileBytes(file, Runs(tree.saved.at("d.sql"), 2));
    } else if (state.starts_with("changed by several")) {
      WriteFileBytes(file, Moved(Runs(tree.saved.at("d.sql"), 1), 2));
    } else if (state == "changed otherwise") {
      WriteFileBytes(file, EntryBytes({99u, 98u, 97u, 96u, 95u, 94u, 93u}));
    } else if (state == "gone") {
      fs::remove(file);
    } else {
      file = tree.bbs.File("e.sql");
      WriteFileBytes(file, EntryBytes({41u, 42u}));
    }
    const Snapshot before = Take({tree.bbs.path()});
    const pty_harness::PlainRunResult run = Guarded(tree.bbs.path(), backup);
    EXPECT_TRUE(run.status.ExitedWith(kRefused)) << run.status.Describe() << run.errors;
    const std::string named =
        state == "gone" ? ": in " + backup + ", but gone now, or not a file this user can read\n"
                        : ": " + state + " against " + backup + "\n";
    EXPECT_NE(run.errors.find("tolvanex: " + file + named), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("tolvanex: Nothing was changed: every last-read file is as it was.\n"
                              "tolvanex: Only from the bytes " +
                              backup +
                              " holds can a run repair such a file exactly once: put them back "
                              "with tolvanex-list --restore " +
                              backup + ", then run tolvanex --backup " + backup + " once more.\n"),
              std::string::npos)
        << run.errors;
    const Snapshot after = Take({tree.bbs.path()});
    EXPECT_EQ(after, before) << tolvanex_test::Differences(before, after);
  }
}

// An end in the making or the reading of FILE, before the run's first change, says so in the
// run's words: a refused FILE, a backup that cannot be made, and a signal while FILE is made
// (it goes again) or read (it stays).
TEST_F(GuardedRun, AnEndWhileFileIsMadeOrReadSaysNothingWasChanged) {
  const std::string kNothing =
      "tolvanex: Nothing was changed: every last-read file is as it was.\n";
  const std::string kSignalled =
      "tolvanex: The run stopped: SIGTERM (signal 15) ended it.\n" + kNothing +
      "tolvanex: Nothing to restore: run tolvanex --backup %s once more: it makes or reads that "
      "backup first.\n";
  // Signalled at its first wait for tar, which makes the archive or lists and unpacks it.
  const std::vector<std::string> kSignalAtTar = {"/usr/bin/strace", "-o", "/dev/null", "-e",
                                                 "inject=rt_sigtimedwait:signal=TERM:when=1"};
  const struct {
    const char* what;
    const char* file;   // beside the BBS
    bool made_first;    // FILE made by tolvanex-list --backup before the run
    bool fifo;          // FILE a named pipe
    bool signalled;     // ended by SIGTERM at the wait for tar
    int status;         // where not signalled
    std::string words;  // all of standard error; "%s" FILE, "*" any text
    bool there_after;
  } kCases[] = {
      {"FILE a named pipe", ".pipe", false, true, false, 11,
       "tolvanex: %s: neither a directory nor an archive\n" + kNothing, true},
      {"FILE in a directory that is not there", "-gone/backup.tar.gz", false, false, false, 13,
       "tolvanex: %s.partial-*: cannot be made: file not found (error 2)\n" + kNothing, false},
      {"a signal while FILE is made", ".backup.tar.gz", false, false, true, 0,
       kSignalled + "tolvanex: %s: removed again: no backup was made\n", false},
      {"a signal while FILE is read", ".backup.tar.gz", true, false, true, 0,
       kSignalled + "tolvanex: %s: left as it was\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.signalled && (!HaveStrace() || pty_harness::ProgramsRunEmulated())) continue;
    SmallBbs tree;
    const std::string backup = tree.bbs.Beside(c.file);
    if (c.made_first) {
      ASSERT_TRUE(List(tree.bbs.path(), {"--backup", backup}).status.ExitedWith(0));
    }
    if (c.fifo) {
      ASSERT_EQ(mkfifo(backup.c_str(), 0600), 0);
    }
    const pty_harness::PlainRunResult run =
        Guarded(tree.bbs.path(), backup, std::nullopt,
                c.signalled ? kSignalAtTar : std::vector<std::string>{});
    if (c.signalled) {
      EXPECT_TRUE(run.status.KilledBy(SIGTERM)) << run.status.Describe() << run.errors;
    } else {
      EXPECT_TRUE(run.status.ExitedWith(c.status)) << run.status.Describe() << run.errors;
    }
    std::string words = c.words;
    for (std::size_t at; (at = words.find("%s")) != std::string::npos;)
      words.replace(at, 2, backup);
    if (const std::size_t any = words.find('*'); any != std::string::npos) {
      EXPECT_TRUE(run.errors.starts_with(words.substr(0, any)) &&
                  run.errors.ends_with(words.substr(any + 1)))
          << run.errors;
    } else {
      EXPECT_EQ(run.errors, words);
    }
    EXPECT_EQ(tree.Differences(0), "");
    EXPECT_EQ(fs::exists(fs::symlink_status(backup)), c.there_after);
    // Every such end removes the private directories of the backup and the check.
    EXPECT_TRUE(fs::is_empty(std::getenv("TMPDIR")));
  }
}

// A file that changes between the run's decision and its first move is found so under its own
// lock: the run stops there, the files before it repaired, the file itself as it was found.
TEST_F(GuardedRun, AFileChangedAfterTheDecisionStopsTheRunAtIt) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  if (pty_harness::ProgramsRunEmulated())
    GTEST_SKIP() << "strace does not follow emulated programs";
  SmallBbs tree;
  const std::string backup = tree.Backup();
  ASSERT_TRUE(List(tree.bbs.path(), {"--backup", backup}).status.ExitedWith(0));
  // d's lock is taken twice: shared while the files are decided, then to be repaired, which
  // waits two seconds, while d is written.
  const Bytes other = EntryBytes({99u, 98u, 97u, 96u, 95u, 94u, 93u});
  std::thread writer([&] {
    const Bytes repaired = Runs(tree.saved.at("a.sql"), 1);
    for (int waited = 0; waited < 20000 && ReadFileBytes(tree.bbs.File("a.sql")) != repaired;
         waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    WriteFileBytes(tree.bbs.File("d.sql"), other);
  });
  const pty_harness::PlainRunResult run =
      Guarded(tree.bbs.path(), backup, std::nullopt,
              {"/usr/bin/strace", "-f", "-o", "/dev/null", "-E", kNoLeakCheckUnderTrace, "-P",
               tree.bbs.File("d.sql"), "-e", "inject=flock:delay_enter=2000000:when=2"});
  writer.join();
  EXPECT_TRUE(run.status.ExitedWith(kRefused)) << run.status.Describe() << run.errors;
  EXPECT_NE(run.errors.find("tolvanex: " + tree.bbs.File("d.sql") + ": changed otherwise against " +
                            backup + "\ntolvanex: The files repaired before it stay repaired"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(ReadFileBytes(tree.bbs.File("d.sql")), other);
  EXPECT_EQ(ReadFileBytes(tree.bbs.File("a.sql")), Runs(tree.saved.at("a.sql"), 1));
  RemoveBackupAndLeftovers(backup);
}

// A file of one entry on a read-only volume: a run only reads it and leaves it, and the backup
// cannot hold what no run writes; the run against the backup leaves it too, again and again.
TEST_F(GuardedRun, AFileOfOneEntryOnAReadOnlyVolumeIsLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  ScratchMounts scratch;
  const std::string bbs = scratch.Path("bbs");
  const std::string volume = scratch.Path("bbs/ro");
  WriteConfig(bbs + "/tarvix.dat", bbs + "/");
  WriteBaseList(bbs + "/mbases.dat", {{"a", bbs + "/"}, {"one", volume + "/"}});
  const Bytes a = EntryBytes({1u, 2u, 3u});
  const Bytes one = EntryBytes({9u});
  WriteFileBytes(bbs + "/a.sql", a);
  WriteFileBytes(volume + "/one.sql", one);
  if (const std::string refused = scratch.BindReadOnly(volume); !refused.empty()) {
    GTEST_SKIP() << refused;
  }
  const std::string backup = scratch.root() + "/backup.tar.gz";
  for (const char* const which : {"made", "there"}) {
    SCOPED_TRACE(which);
    const pty_harness::PlainRunResult run = Guarded(bbs, backup);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    EXPECT_NE(run.errors.find(" 1 left as they are, 0 skipped; " + kRepairedOnce),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(ReadFileBytes(bbs + "/a.sql"), Runs(a, 1));
    EXPECT_EQ(ReadFileBytes(volume + "/one.sql"), one);
  }
}

// Everything under `root` given to the unprivileged user, for runs as that user.
void GiveToNobody(const std::string& root) {
  chown(root.c_str(), kNobody, kNobody);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    lchown(entry.path().c_str(), kNobody, kNobody);
  }
}

TEST_F(GuardedRun, ASkipMendedIsRepairedByTheSameCommandAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  SmallBbs tree;
  const std::string backup = tree.Backup();
  GiveToNobody(tree.bbs.path());
  ASSERT_EQ(chmod(tree.bbs.File("b.sql").c_str(), 0444), 0);
  const pty_harness::PlainRunResult skipped = Guarded(tree.bbs.path(), backup, kNobody);
  EXPECT_TRUE(skipped.status.ExitedWith(kSkipped)) << skipped.status.Describe() << skipped.errors;
  EXPECT_NE(skipped.errors.find(
                ": 2 files repaired, 0 found repaired already, 0 finished, 1 left as they are, 1 "
                "skipped (1 not readable and writable by this user); the check: every other file "
                "repaired exactly once; mend what tolvanex-list --check " +
                backup +
                " names for each skipped file, and the same command repairs those files alone\n"),
            std::string::npos)
      << skipped.errors;
  EXPECT_EQ(ReadFileBytes(tree.bbs.File("b.sql")), tree.saved.at("b.sql"));
  ASSERT_EQ(chmod(tree.bbs.File("b.sql").c_str(), 0644), 0);
  const pty_harness::PlainRunResult mended = Guarded(tree.bbs.path(), backup, kNobody);
  EXPECT_TRUE(mended.status.ExitedWith(0)) << mended.status.Describe() << mended.errors;
  EXPECT_NE(mended.errors.find(": 1 file repaired, 2 found repaired already, 0 finished, 1 left "
                               "as they are, 0 skipped; " +
                               kRepairedOnce),
            std::string::npos)
      << mended.errors;
  EXPECT_EQ(tree.Differences(1), "");
  RemoveBackupAndLeftovers(backup);
}

// Two terminals at the question, both answered y: one run repairs, the other stops at the lock
// or, started after the first ended, finds every file repaired; none is shifted twice.
TEST_F(GuardedRun, TwoTerminalsAnsweredYesTogetherRepairOnce) {
  TempDirectory bbs;
  const std::string here = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), here);
  WriteBaseList(bbs.File("mbases.dat"), {{"big", here}, {"small", here}});
  std::vector<std::uint32_t> numbers(500000);
  for (std::uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = i + 1;
  const Bytes big = EntryBytes(numbers);
  const Bytes small = EntryBytes({7u, 8u, 9u});
  WriteFileBytes(bbs.File("big.sql"), big);
  WriteFileBytes(bbs.File("small.sql"), small);
  const std::string backup = bbs.Beside(".backup.tar.gz");
  std::vector<std::string> command = pty_harness::ProductCommand();
  command.push_back("--backup");
  command.push_back(backup);
  pty_harness::PtyRun first(bbs.path(), {25, 80});
  pty_harness::PtyRun second(bbs.path(), {25, 80});
  for (pty_harness::PtyRun* run : {&first, &second}) {
    ASSERT_TRUE(run->Start(command));
    ASSERT_TRUE(run->AnswerCursorQuery(1, 1)) << run->Transcript();
    ASSERT_TRUE(run->WaitFor("(Y/N): ")) << run->Transcript();
  }
  first.Send("y");
  second.Send("y");
  const pty_harness::ExitStatus first_end = first.WaitForExit(240000);
  const pty_harness::ExitStatus second_end = second.WaitForExit(240000);
  EXPECT_TRUE(first_end.ExitedWith(0) || first_end.ExitedWith(1))
      << first_end.Describe() << first.Transcript();
  EXPECT_TRUE(second_end.ExitedWith(0) || second_end.ExitedWith(1))
      << second_end.Describe() << second.Transcript();
  EXPECT_TRUE(first_end.ExitedWith(0) || second_end.ExitedWith(0));
  // One stopped at the other's locks says to let it end and run the same command once more.
  for (const auto* run : {&first, &second}) {
    const pty_harness::ExitStatus& end = run == &first ? first_end : second_end;
    if (!end.ExitedWith(1)) continue;
    EXPECT_NE(run->Output().find("let it end, then run tolvanex --backup " + backup + " once more"),
              std::string::npos)
        << run->Transcript();
  }
  EXPECT_EQ(FirstDifference(ReadFileBytes(bbs.File("big.sql")), Runs(big, 1)), "equal");
  EXPECT_EQ(ReadFileBytes(bbs.File("small.sql")), Runs(small, 1));
  const pty_harness::PlainRunResult third = Guarded(bbs.path(), backup);
  EXPECT_TRUE(third.status.ExitedWith(0)) << third.errors;
  EXPECT_NE(third.errors.find(": 0 files repaired, 2 found repaired already"), std::string::npos)
      << third.errors;
  EXPECT_EQ(ReadFileBytes(bbs.File("small.sql")), Runs(small, 1));
  RemoveBackupAndLeftovers(backup);
}

// Every regular file under the roots, by its inode (hard links are one file), with its bytes.
using FileIdentity = std::pair<dev_t, ino_t>;
FileIdentity IdentityOf(const std::string& path) {
  struct stat status = {};
  stat(path.c_str(), &status);
  return {status.st_dev, status.st_ino};
}

std::map<FileIdentity, Bytes> FilesByIdentity(const std::vector<std::string>& roots) {
  std::map<FileIdentity, Bytes> files;
  for (const std::string& root : roots) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      files[IdentityOf(entry.path().string())] = ReadFileBytes(entry.path().string());
    }
  }
  return files;
}

// Random BBS trees and random histories against one FILE, as an ordinary user: runs, runs
// killed at a random move, flush, cut or lock, files made read-only (a skip) and mended. Once
// every skip is mended, the same command ends with every file a run changes repaired exactly
// once, by its bytes, and every other file as it was.
TEST_F(GuardedRun, RandomHistoriesEndWithEveryFileRepairedOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  if (pty_harness::ProgramsRunEmulated())
    GTEST_SKIP() << "strace does not follow emulated programs";
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomBbs tree(seed);
    const std::string backup = tree.bbs.Beside(".backup.tar.gz");
    for (const std::string& root : tree.Roots()) GiveToNobody(root);
    const std::map<FileIdentity, Bytes> before = FilesByIdentity(tree.Roots());
    const pty_harness::PlainRunResult listed = List(tree.bbs.path(), {"-0"}, kNobody);
    ASSERT_TRUE(listed.status.ExitedWith(0)) << listed.errors;
    std::vector<std::string> changed;
    std::set<FileIdentity> run_changes;
    for (std::size_t at = 0; at < listed.output.size();) {
      const std::size_t end = listed.output.find('\0', at);
      changed.push_back(listed.output.substr(at, end - at));
      run_changes.insert(IdentityOf(changed.back()));
      at = end + 1;
    }
    std::mt19937 random(seed);
    std::vector<std::string> made_read_only;
    for (int step = 0; step < 8; ++step) {
      const unsigned kind = random() % 4;
      if (kind == 0 && !changed.empty()) {
        const std::string& file = changed[random() % changed.size()];
        chmod(file.c_str(), 0444);
        made_read_only.push_back(file);
      } else if (kind == 1) {
        for (const std::string& file : made_read_only) chmod(file.c_str(), 0644);
        made_read_only.clear();
      } else if (kind == 2) {
        const char* const calls[] = {"pwrite64", "fdatasync", "ftruncate,?ftruncate64",
                                     "flock",    "fsync",     "renameat2",
                                     "write"};
        const std::string inject = "inject=" + std::string(calls[random() % 7]) +
                                   ":signal=KILL:when=" + std::to_string(1 + random() % 24);
        Guarded(tree.bbs.path(), backup, kNobody,
                {"/usr/bin/strace", "-f", "-o", "/dev/null", "-E", kNoLeakCheckUnderTrace, "-e",
                 inject});
      } else {
        const pty_harness::PlainRunResult run = Guarded(tree.bbs.path(), backup, kNobody);
        EXPECT_TRUE(run.status.ExitedWith(0) || run.status.ExitedWith(kSkipped))
            << run.status.Describe() << run.errors;
      }
    }
    for (const std::string& file : made_read_only) chmod(file.c_str(), 0644);
    const pty_harness::PlainRunResult last = Guarded(tree.bbs.path(), backup, kNobody);
    EXPECT_TRUE(last.status.ExitedWith(0)) << last.status.Describe() << last.errors;
    const std::map<FileIdentity, Bytes> after = FilesByIdentity(tree.Roots());
    for (const auto& [identity, bytes] : before) {
      ASSERT_TRUE(after.count(identity)) << identity.second;
      EXPECT_EQ(
          FirstDifference(after.at(identity), run_changes.count(identity) ? Runs(bytes, 1) : bytes),
          "equal")
          << "inode " << identity.second;
    }
    RemoveBackupAndLeftovers(backup);
  }
}

}  // namespace
}  // namespace tolvanex_test
