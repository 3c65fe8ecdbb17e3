// tolvanex-list --restore: the backup's files put back in place. After a run, every byte comes
// back into the same inodes (hard links stay links; owners and modes stay, and no time is set),
// for the BBS owner too on a file it may write but does not own; a file in each state a run
// leaves is put back. A file changed otherwise, or gone, refuses the whole restore with nothing
// written (--force puts a changed one back, never a gone one); -n writes nothing; a base
// directory swapped for a symbolic link is never written through. A held lock, a kill at any
// write and an ending signal stop it part-way, and the same command, run again, finishes it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/list_text.h"
#include "support/program_runs.h"
#include "support/pty_harness.h"
#include "support/scratch_mounts.h"
#include "support/shift_model.h"
#include "support/tar_on_path.h"
#include "support/test_accounts.h"
#include "support/test_paths.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

constexpr int kRefused = 14;
constexpr int kStopped = 15;
const std::string kAllBack = "every file is as in the backup\n";

// Distinct entries across three of the restore's 64 KiB pieces.
Bytes LargeFile() {
  std::vector<std::uint32_t> values(40000);
  for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u + 1;
  return EntryBytes(values);
}

// A BBS whose bases lie in msgs/: files of three pieces, with a trailing piece, of one entry,
// and one hard-linked from outside the list; tarvix.dat and the list beside them.
struct RestoreBbs {
  TempDirectory directory;
  std::string archive = directory.Beside("-backup.tar.gz");
  std::map<std::string, Bytes> saved;  // path -> bytes at the backup
  RestoreBbs() {
    const std::string msgs = directory.File("msgs");
    fs::create_directory(msgs);
    WriteConfig(directory.File("tarvix.dat"), directory.path() + "/");
    WriteBaseList(directory.File("mbases.dat"), {{"large", msgs + "/", 1},
                                                 {"piece", msgs + "/", 1},
                                                 {"one", msgs + "/", 1},
                                                 {"linked", msgs + "/", 1}});
    saved[msgs + "/large.sql"] = LargeFile();
    saved[msgs + "/piece.sql"] = BytesOf("P000P001P002P003P004pp");
    saved[msgs + "/one.sql"] = EntryBytes({"O000"});
    saved[msgs + "/linked.sql"] = EntryBytes({"K000", "K001", "K002"});
    for (const auto& [path, bytes] : saved) WriteFileBytes(path, bytes);
    link((msgs + "/linked.sql").c_str(), directory.File("another-name").c_str());
    chmod((msgs + "/piece.sql").c_str(), 0604);
  }
  std::string File(const std::string& name) const { return directory.File("msgs/" + name); }
};

struct Ran {
  pty_harness::PlainRunResult run;
  std::vector<std::string> lines;  // of standard output
};

// tolvanex-list with `arguments` in `directory`, with a private TMPDIR that must be empty
// again afterwards (unless the program was killed).
Ran List(const std::string& directory, const std::vector<std::string>& arguments,
         std::vector<std::string> before = {}, std::optional<uid_t> user = std::nullopt,
         const std::vector<std::string>& environment = {}) {
  TempDirectory temporary;
  chmod(temporary.path().c_str(), 0777);
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  before.push_back(kTolvanexListBinary);
  options.command = before;
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.environment = {"TMPDIR=" + temporary.path()};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.user = user;
  options.limit_ms = 120000;
  Ran ran;
  ran.run = pty_harness::RunPlain(options);
  if (!ran.run.status.KilledBy(SIGKILL)) {
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the unpacked backup was left behind";
  }
  std::istringstream text(ran.run.output);
  for (std::string line; std::getline(text, line);) ran.lines.push_back(line);
  return ran;
}

void Backup(const RestoreBbs& bbs, std::optional<uid_t> user = std::nullopt) {
  const Ran made = List(bbs.directory.path(), {"--backup", bbs.archive}, {}, user);
  ASSERT_TRUE(made.run.status.ExitedWith(0)) << made.run.status.Describe() << made.run.errors;
}

void RunRepair(const std::string& directory) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input_bytes = "y";
  options.limit_ms = 120000;
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
  ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
}

// Each file of `bbs` as saved; the first that is not, named.
std::string NotPutBack(const RestoreBbs& bbs) {
  std::string wrong;
  for (const auto& [path, bytes] : bbs.saved) {
    const std::string difference = FirstDifference(ReadFileBytes(path), bytes);
    if (difference != "equal") wrong += path + ": " + difference + "\n";
  }
  return wrong;
}

struct Status {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  bool operator==(const Status&) const = default;
};

Status StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {status.st_mode, status.st_uid, status.st_gid, status.st_ino, status.st_nlink};
}

TEST(Restore, GivesEveryByteBackIntoTheSameFilesAfterARunAndADryRunWritesNothing) {
  RestoreBbs bbs;
  const std::string dir = bbs.directory.path();
  std::map<std::string, Status> before;
  for (const auto& [path, bytes] : bbs.saved) before[path] = StatusOf(path);
  Backup(bbs);
  ASSERT_FALSE(HasFatalFailure());
  RunRepair(dir);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(NotPutBack(bbs), "");

  const Snapshot after_run = Take({dir});
  const Ran dry = List(dir, {"-n", "--restore", bbs.archive});
  EXPECT_TRUE(dry.run.status.ExitedWith(0)) << dry.run.status.Describe() << dry.run.errors;
  EXPECT_EQ(dry.run.output, bbs.File("large.sql") + ": would be put back (repaired once)\n" +
                                bbs.File("piece.sql") + ": would be put back (repaired once)\n" +
                                bbs.File("one.sql") + ": would be left (as in the backup)\n" +
                                bbs.File("linked.sql") + ": would be put back (repaired once)\n" +
                                "3 would be put back, 1 would be left, 0 refused\n"
                                "nothing was written: a dry run\n");
  EXPECT_EQ(Take({dir}), after_run) << Differences(after_run, Take({dir}));

  const Ran restored = List(dir, {"--restore", bbs.archive});
  EXPECT_TRUE(restored.run.status.ExitedWith(0))
      << restored.run.status.Describe() << restored.run.errors;
  EXPECT_EQ(restored.run.output, bbs.File("large.sql") + ": put back (was repaired once)\n" +
                                     bbs.File("piece.sql") + ": put back (was repaired once)\n" +
                                     bbs.File("one.sql") + ": left (as in the backup)\n" +
                                     bbs.File("linked.sql") + ": put back (was repaired once)\n" +
                                     "3 put back, 1 left, 0 refused\n" + kAllBack);
  EXPECT_EQ(restored.run.errors, "");
  EXPECT_EQ(NotPutBack(bbs), "");
  for (const auto& [path, status] : before) EXPECT_EQ(StatusOf(path), status) << path;
  EXPECT_EQ(ReadFileBytes(bbs.directory.File("another-name")), bbs.saved[bbs.File("linked.sql")])
      << "the hard link was split";
  // No time set back: each written file keeps the time of its writing.
  const Snapshot now = Take({dir});
  for (const char* name : {"large.sql", "piece.sql", "linked.sql"}) {
    EXPECT_GE(now.at(bbs.File(name)).mtime_ns, after_run.at(bbs.File(name)).mtime_ns) << name;
  }
}

// Each state a run leaves, made by the model of the shift after the backup: each is put back.
TEST(Restore, PutsBackAFileInEachStateARunLeaves) {
  const Bytes saved = EntryBytes({"S000", "S001", "S002", "S003", "S004", "S005"});
  struct Case {
    const char* what;
    Bytes now;
    std::string line;
  };
  const Case cases[] = {
      {"repaired once", Runs(saved, 1), "put back (was repaired once)"},
      {"shifted twice", Runs(saved, 2), "put back (was shifted 2 times)"},
      {"interrupted", Moved(saved, 2), "put back (was interrupted, 2 of 5 entries moved)"},
      {"not yet cut", Moved(saved, 5),
       "put back (was interrupted, every entry moved, not yet cut)"},
      {"several runs", Moved(Runs(saved, 1), 2),
       "put back (was changed by several runs, some cut short)"},
      {"a restore cut short",
       [&] {
         Bytes part = Runs(saved, 2);
         std::copy(saved.begin(), saved.begin() + 8, part.begin());
         return part;
       }(),
       "put back (was partly put back)"},
      {"as in the backup", saved, "left (as in the backup)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreBbs bbs;
    bbs.saved[bbs.File("linked.sql")] = saved;
    WriteFileBytes(bbs.File("linked.sql"), saved);
    Backup(bbs);
    ASSERT_FALSE(HasFatalFailure());
    WriteFileBytes(bbs.File("linked.sql"), c.now);
    const Ran restored = List(bbs.directory.path(), {"--restore", bbs.archive});
    EXPECT_TRUE(restored.run.status.ExitedWith(0))
        << restored.run.status.Describe() << restored.run.errors;
    ASSERT_EQ(restored.lines.size(), 6u) << restored.run.output;
    EXPECT_EQ(restored.lines[3], bbs.File("linked.sql") + ": " + c.line);
    EXPECT_EQ(NotPutBack(bbs), "");
  }
}

// What another writer did after a run: one file changed otherwise, gone, or made one that no
// user may rewrite. Nothing at all is written, every file and time as it was; --force puts the
// changed one back, and no other.
TEST(Restore, RefusesEverythingForAFileChangedOtherwiseOrGoneUnlessForced) {
  struct Case {
    const char* what;
    void (*change)(const RestoreBbs& bbs, ScratchMounts& scratch);
    std::string line;
    bool forced_restores;
  };
  const Case cases[] = {
      {"changed otherwise",
       [](const RestoreBbs& bbs, ScratchMounts&) {
         // Longer than the saved file: the restore must cut it.
         WriteFileBytes(bbs.File("piece.sql"), BytesOf("P001P002P003P004P9P9P9P9"));
       },
       "refused (changed otherwise)", true},
      {"gone", [](const RestoreBbs& bbs, ScratchMounts&) { unlink(bbs.File("piece.sql").c_str()); },
       "refused (gone: a restore makes no file)", false},
      {"a directory in its place",
       [](const RestoreBbs& bbs, ScratchMounts&) {
         unlink(bbs.File("piece.sql").c_str());
         mkdir(bbs.File("piece.sql").c_str(), 0755);
       },
       "refused (not a regular file)", false},
      {"append-only",
       [](const RestoreBbs& bbs, ScratchMounts& scratch) {
         const std::string refused = scratch.MarkInode(bbs.File("piece.sql"), FS_APPEND_FL);
         if (!refused.empty()) GTEST_SKIP() << refused;
       },
       "refused (append-only)", false},
      {"immutable",
       [](const RestoreBbs& bbs, ScratchMounts& scratch) {
         const std::string refused = scratch.MarkInode(bbs.File("piece.sql"), FS_IMMUTABLE_FL);
         if (!refused.empty()) GTEST_SKIP() << refused;
       },
       "refused (immutable)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreBbs bbs;
    const std::string dir = bbs.directory.path();
    Backup(bbs);
    ASSERT_FALSE(HasFatalFailure());
    RunRepair(dir);
    ASSERT_FALSE(HasFatalFailure());
    ScratchMounts scratch;
    c.change(bbs, scratch);
    if (IsSkipped()) return;
    const Snapshot before = Take({dir});
    for (const bool dry_run : {false, true}) {
      std::vector<std::string> arguments = {"--restore", bbs.archive};
      if (dry_run) arguments.push_back("--dry-run");
      const Ran refused = List(dir, arguments);
      EXPECT_TRUE(refused.run.status.ExitedWith(kRefused))
          << refused.run.status.Describe() << refused.run.errors;
      EXPECT_EQ(refused.run.output,
                bbs.File("large.sql") + ": would be put back (repaired once)\n" +
                    bbs.File("piece.sql") + ": " + c.line + "\n" + bbs.File("one.sql") +
                    ": would be left (as in the backup)\n" + bbs.File("linked.sql") +
                    ": would be put back (repaired once)\n" +
                    "2 would be put back, 1 would be left, 1 refused\n" +
                    (dry_run ? "nothing was written: a dry run\n"
                             : "nothing was written: a restore puts back every file or none "
                               "(--force puts back files changed otherwise too)\n"));
      EXPECT_EQ(Take({dir}), before) << Differences(before, Take({dir}));
    }
    const Ran forced = List(dir, {"--restore", bbs.archive, "--force"});
    if (c.forced_restores) {
      EXPECT_TRUE(forced.run.status.ExitedWith(0))
          << forced.run.status.Describe() << forced.run.errors;
      ASSERT_EQ(forced.lines.size(), 6u) << forced.run.output;
      EXPECT_EQ(forced.lines[1],
                bbs.File("piece.sql") + ": put back (was changed otherwise; forced)");
      EXPECT_EQ(NotPutBack(bbs), "");
    } else {
      EXPECT_TRUE(forced.run.status.ExitedWith(kRefused)) << forced.run.status.Describe();
      EXPECT_EQ(Take({dir}), before) << Differences(before, Take({dir}));
    }
  }
}

// Between the check and the restore the base directory became a symbolic link to another with
// files of the same names: nothing is written through it, forced or not, with openat2 and
// where the kernel lacks it (the fault library makes it fail with ENOSYS).
TEST(Restore, NeverWritesThroughABaseDirectorySwappedForASymbolicLink) {
  RestoreBbs bbs;
  const std::string dir = bbs.directory.path();
  Backup(bbs);
  ASSERT_FALSE(HasFatalFailure());
  RunRepair(dir);
  ASSERT_FALSE(HasFatalFailure());
  const Ran checked = List(dir, {"--check", bbs.archive});
  EXPECT_EQ(checked.lines.back(), "every file repaired exactly once");
  fs::rename(bbs.File(""), bbs.directory.File("moved"));
  fs::create_directory(bbs.directory.File("decoy"));
  for (const char* name : {"large.sql", "piece.sql", "one.sql", "linked.sql"}) {
    fs::copy_file(bbs.directory.File(std::string("moved/") + name),
                  bbs.directory.File(std::string("decoy/") + name));
  }
  ASSERT_EQ(symlink("decoy", bbs.directory.File("msgs").c_str()), 0);
  const Snapshot before = Take({dir});
  const TarOnPath tar;  // without the preload
  std::vector<std::vector<std::string>> environments = {{}};
  if (kPreloadEntersTheList) {
    environments.push_back(
        {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_OPENAT2=38", tar.Path()});
  }
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(environment.empty() ? "openat2" : "one part at a time");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--restore", bbs.archive},
          std::vector<std::string>{"--force", "--restore", bbs.archive}}) {
      const Ran refused = List(dir, arguments, {}, std::nullopt, environment);
      EXPECT_TRUE(refused.run.status.ExitedWith(kRefused)) << refused.run.status.Describe();
      ASSERT_EQ(refused.lines.size(), 6u) << refused.run.output;
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(refused.lines[i].ends_with(": refused (reached through a symbolic link)"))
            << refused.lines[i];
      }
      EXPECT_EQ(Take({dir}), before) << Differences(before, Take({dir}));
    }
  }
}

// The lines of a restore that stopped part-way name exactly the files already put back: those
// are as saved, every file after them as the run left it.
void ExpectPutBackAsNamed(const RestoreBbs& bbs, const Ran& stopped) {
  std::size_t named = 0;
  for (const auto& [path, bytes] : bbs.saved) {
    bool put_back = false;
    for (const std::string& line : stopped.lines) {
      if (line.starts_with(path + ": ")) put_back = true;
    }
    named += put_back ? 1 : 0;
    if (put_back) {
      EXPECT_EQ(FirstDifference(ReadFileBytes(path), bytes), "equal") << path;
    } else if (bytes.size() >= 8) {
      EXPECT_NE(ReadFileBytes(path), bytes) << path << " was written, but not named";
    }
  }
  EXPECT_EQ(named, stopped.lines.size());
}

// Another process holds the lock a run takes on the last file: the restore puts back the files
// before it, stops there and says so; once the lock is let go, the same command finishes.
TEST(Restore, StopsAtAHeldLockAndTheSameCommandFinishesIt) {
  RestoreBbs bbs;
  const std::string dir = bbs.directory.path();
  Backup(bbs);
  ASSERT_FALSE(HasFatalFailure());
  RunRepair(dir);
  ASSERT_FALSE(HasFatalFailure());
  // A run, or the BBS, holds the base list or its directory: nothing is written.
  const Snapshot after_run = Take({dir});
  for (const std::string& locked : {bbs.directory.File("mbases.dat"), dir}) {
    const int list = open(locked.c_str(), O_RDONLY);
    ASSERT_GE(list, 0);
    ASSERT_EQ(flock(list, LOCK_SH), 0);
    const Ran refused = List(dir, {"--restore", bbs.archive});
    EXPECT_TRUE(refused.run.status.ExitedWith(1)) << refused.run.status.Describe();
    EXPECT_EQ(refused.run.errors, "tolvanex-list: " + locked +
                                      ": locked by another process (a run of tolvanex, or the "
                                      "BBS)\n");
    EXPECT_EQ(Take({dir}), after_run) << Differences(after_run, Take({dir}));
    close(list);
  }

  const int held = open(bbs.File("linked.sql").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Ran stopped = List(dir, {"--restore", bbs.archive});
  EXPECT_TRUE(stopped.run.status.ExitedWith(kStopped)) << stopped.run.status.Describe();
  EXPECT_EQ(stopped.run.output, bbs.File("large.sql") + ": put back (was repaired once)\n" +
                                    bbs.File("piece.sql") + ": put back (was repaired once)\n" +
                                    bbs.File("one.sql") + ": left (as in the backup)\n");
  EXPECT_EQ(stopped.run.errors,
            "tolvanex-list: the restore stopped at " + bbs.File("linked.sql") +
                ": locked by another process (a run of tolvanex, or the BBS)\n"
                "tolvanex-list: 2 files were put back before it (the lines above); the files "
                "after it are as they were\n"
                "tolvanex-list: to finish the restore, run the same command again\n");
  ExpectPutBackAsNamed(bbs, stopped);
  close(held);
  const Ran finished = List(dir, {"--restore", bbs.archive});
  EXPECT_TRUE(finished.run.status.ExitedWith(0))
      << finished.run.status.Describe() << finished.run.errors;
  EXPECT_EQ(finished.lines.back() + "\n", kAllBack);
  EXPECT_EQ(NotPutBack(bbs), "");
}

// Another writer changes a file between the decision and its lock, or moves another into its
// place: strace stops the restore once it has locked that file (SIGSTOP), the change is made,
// and the restore goes on. Under the lock it finds the file changed, or another, and stops
// there, leaving it as the writer left it.
TEST(Restore, ChecksEachFileAgainUnderItsLock) {
  if (system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace";
  struct Case {
    const char* what;
    std::string change;  // shell text; @ is the file
    std::string cause;
    std::vector<std::string> entries;  // the file afterwards
  };
  const Case cases[] = {
      {"written meanwhile",
       "printf W000W001 >@",
       "changed since the restore looked at it (now changed otherwise)",
       {"W000", "W001"}},
      {"replaced meanwhile",
       "cp @ @.new && printf K001 >@.new && mv @.new @",
       "another file than the one the restore looked at",
       {"K001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreBbs bbs;
    const std::string dir = bbs.directory.path();
    Backup(bbs);
    ASSERT_FALSE(HasFatalFailure());
    RunRepair(dir);
    ASSERT_FALSE(HasFatalFailure());
    std::string change = c.change;
    for (std::size_t at; (at = change.find('@')) != std::string::npos;) {
      change.replace(at, 1, ShellQuoted(bbs.File("linked.sql")));
    }
    TempDirectory temporary;
    const std::string out = temporary.Beside(".out");
    const std::string log = temporary.Beside(".strace");
    // The restore stopped is known by strace's own line for it; one that never stops is ended
    // rather than waited for.
    const std::string script =
        "cd " + ShellQuoted(dir) + " && TMPDIR=" + ShellQuoted(temporary.path()) + " strace -o " +
        ShellQuoted(log) + " -E " + kNoLeakCheckUnderTrace + " -P " +
        ShellQuoted(bbs.File("linked.sql")) +
        " -e trace=flock -e inject=flock:signal=STOP:when=1 " + kTolvanexListBinary +
        " --restore " + ShellQuoted(bbs.archive) + " >" + ShellQuoted(out) +
        " 2>&1 & tracer=$!\n"
        "for i in $(seq 1000); do\n"
        "  grep -q 'stopped by SIGSTOP' " +
        ShellQuoted(log) +
        " 2>/dev/null && break\n"
        "  sleep 0.01\n"
        "done\n"
        "child=$(pgrep -P $tracer)\n"
        "grep -q 'stopped by SIGSTOP' " +
        ShellQuoted(log) + " || kill -KILL $child\n" + change + "\n" +
        "kill -CONT $child; wait $tracer; echo \"status $?\" >>" + ShellQuoted(out) + "\n";
    std::string ignored;
    ASSERT_EQ(Command(script, ignored), 0) << ignored;
    const Bytes written = ReadFileBytes(out);
    EXPECT_EQ(std::string(written.begin(), written.end()),
              bbs.File("large.sql") + ": put back (was repaired once)\n" + bbs.File("piece.sql") +
                  ": put back (was repaired once)\n" + bbs.File("one.sql") +
                  ": left (as in the backup)\n"
                  "tolvanex-list: the restore stopped at " +
                  bbs.File("linked.sql") + ": " + c.cause +
                  "\n"
                  "tolvanex-list: 2 files were put back before it (the lines above); the files "
                  "after it are as they were\n"
                  "tolvanex-list: to finish the restore, run the same command again\n"
                  "status 15\n");
    EXPECT_EQ(ReadEntries(bbs.File("linked.sql")), c.entries);
  }
}

// An archive that holds the base list (made by hand): the restore never writes a BBS file.
TEST(Restore, RefusesABbsFileInTheArchive) {
  RestoreBbs bbs;
  const std::string dir = bbs.directory.path();
  std::string output;
  ASSERT_EQ(Command("tar -czPf " + ShellQuoted(bbs.archive) + " " +
                        ShellQuoted(bbs.directory.File("mbases.dat")) + " " +
                        ShellQuoted(bbs.File("one.sql")),
                    output),
            0)
      << output;
  const Bytes list = ReadFileBytes(bbs.directory.File("mbases.dat"));
  WriteFileBytes(bbs.directory.File("mbases.dat"), Runs(list, 1));
  const Snapshot before = Take({dir});
  const Ran refused = List(dir, {"--restore", bbs.archive});
  EXPECT_TRUE(refused.run.status.ExitedWith(kRefused)) << refused.run.status.Describe();
  ASSERT_FALSE(refused.lines.empty());
  EXPECT_EQ(refused.lines[0], bbs.directory.File("mbases.dat") +
                                  ": refused (one of the BBS's own files, which a run never "
                                  "writes)");
  EXPECT_EQ(Take({dir}), before) << Differences(before, Take({dir}));
}

// strace stops the restore at its K-th write, for every K until one restore is whole: by
// SIGKILL, which nothing can hold (the write does not happen), and by SIGTERM, which the
// restore holds until the file in hand is done. Each time the same command, run again, puts
// every file back. The large file is interrupted, so its writes stop between pieces too.
TEST(Restore, KilledAtAnyWriteTheSameCommandFinishesIt) {
  if (system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace";
  // The large file interrupted (its size as saved), or shifted 20000 times (half of it, so a
  // restore cut short leaves it longer than the run did, and holding saved bytes alone).
  struct Start {
    std::string signal_name;
    bool interrupted;
  };
  for (const Start& start : {Start{"KILL", true}, Start{"TERM", true}, Start{"KILL", false}}) {
    const std::string& signal_name = start.signal_name;
    SCOPED_TRACE(start.interrupted ? "interrupted" : "shifted 20000 times");
    bool whole = false;
    int stops = 0;
    for (int write = 1; !whole && write < 40; ++write) {
      SCOPED_TRACE("SIG" + signal_name + " at write " + std::to_string(write));
      RestoreBbs bbs;
      const std::string dir = bbs.directory.path();
      Backup(bbs);
      ASSERT_FALSE(HasFatalFailure());
      const Bytes large = bbs.saved[bbs.File("large.sql")];
      WriteFileBytes(bbs.File("large.sql"), start.interrupted
                                                ? Moved(large, 30000)
                                                : Bytes(large.begin() + 4 * 20000, large.end()));
      WriteFileBytes(bbs.File("piece.sql"), Runs(bbs.saved[bbs.File("piece.sql")], 2));
      WriteFileBytes(bbs.File("linked.sql"), Runs(bbs.saved[bbs.File("linked.sql")], 1));
      // The writes to the BBS's files alone are counted (-P): the backup's own private
      // files are written too.
      std::vector<std::string> strace = {"strace", "-o", "/dev/null", "-E", kNoLeakCheckUnderTrace};
      for (const auto& [path, bytes] : bbs.saved) {
        strace.push_back("-P");
        strace.push_back(path);
      }
      strace.push_back("-e");
      strace.push_back("inject=pwrite64:signal=" + signal_name + ":when=" + std::to_string(write));
      const Ran stopped = List(dir, {"--restore", bbs.archive}, strace);
      whole = stopped.run.status.ExitedWith(0);
      if (!whole) {
        ++stops;
        EXPECT_TRUE(stopped.run.status.KilledBy(signal_name == "KILL" ? SIGKILL : SIGTERM))
            << stopped.run.status.Describe() << stopped.run.errors;
      }
      if (signal_name == "TERM" && !whole) {
        EXPECT_NE(stopped.run.errors.find("the restore stopped before "), std::string::npos)
            << stopped.run.errors;
        EXPECT_NE(stopped.run.errors.find(": ended by SIGTERM\n"), std::string::npos);
        EXPECT_TRUE(stopped.run.errors.ends_with(
            "tolvanex-list: to finish the restore, run the same command again\n"))
            << stopped.run.errors;
        ExpectPutBackAsNamed(bbs, stopped);
      }
      const Ran again = List(dir, {"--restore", bbs.archive});
      EXPECT_TRUE(again.run.status.ExitedWith(0))
          << again.run.status.Describe() << again.run.errors << again.run.output;
      EXPECT_EQ(NotPutBack(bbs), "");
    }
    EXPECT_TRUE(whole) << "no restore ran to its end";
    // Three pieces of the large file and one write for each of two others: each can be
    // stopped at but the last, which SIGTERM cannot cut short.
    EXPECT_EQ(stops, signal_name == "KILL" ? 5 : 4) << signal_name;
  }
}

// A write that fails (the disk full at the large file's second piece): the restore stops
// there, says the file may be part written, and the same command, run again, finishes it.
TEST(Restore, StopsAtAWriteErrorAndTheSameCommandFinishesIt) {
  if (system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace";
  RestoreBbs bbs;
  const std::string dir = bbs.directory.path();
  Backup(bbs);
  ASSERT_FALSE(HasFatalFailure());
  RunRepair(dir);
  ASSERT_FALSE(HasFatalFailure());
  const Ran stopped = List(dir, {"--restore", bbs.archive},
                           {"strace", "-o", "/dev/null", "-E", kNoLeakCheckUnderTrace, "-P",
                            bbs.File("large.sql"), "-e", "inject=pwrite64:error=ENOSPC:when=2"});
  EXPECT_TRUE(stopped.run.status.ExitedWith(kStopped)) << stopped.run.status.Describe();
  EXPECT_EQ(stopped.run.output, "");
  EXPECT_EQ(stopped.run.errors,
            "tolvanex-list: the restore stopped at " + bbs.File("large.sql") +
                ": cannot be written: the disk is full (disk error, error 101)\n"
                "tolvanex-list: no file was put back before it; " +
                bbs.File("large.sql") +
                " may be part written; the files after it are as they were\n"
                "tolvanex-list: to finish the restore, run the same command again\n");
  const Ran again = List(dir, {"--restore", bbs.archive});
  EXPECT_TRUE(again.run.status.ExitedWith(0)) << again.run.status.Describe() << again.run.errors;
  ASSERT_FALSE(again.lines.empty());
  EXPECT_EQ(again.lines[0], bbs.File("large.sql") + ": put back (was partly put back)");
  EXPECT_EQ(NotPutBack(bbs), "");
}

// A restore killed inside the first file after a whole run: the check names that file partly
// put back, counts it, and says to finish the same restore (status 10); the guarded run refuses
// it by that state, with the same restore as the way on, and changes nothing. The verdict's
// command, run as it is written, puts every file back, and the check is then clean.
TEST(Restore, CutShortTheCheckAndTheGuardedRunSayToFinishIt) {
  if (system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace";
  RestoreBbs bbs;
  const std::string dir = bbs.directory.path();
  Backup(bbs);
  ASSERT_FALSE(HasFatalFailure());
  RunRepair(dir);
  ASSERT_FALSE(HasFatalFailure());
  const std::string large = bbs.File("large.sql");
  // The first piece of the large file written back, then SIGKILL before the second.
  const Ran killed =
      List(dir, {"--restore", bbs.archive},
           {"strace", "-o", "/dev/null", "-P", large, "-e", "inject=pwrite64:signal=KILL:when=2"});
  ASSERT_TRUE(killed.run.status.KilledBy(SIGKILL)) << killed.run.status.Describe();
  const Bytes saved_large = bbs.saved[large];
  const Bytes now_large = ReadFileBytes(large);
  ASSERT_EQ(now_large.size(), saved_large.size() - 4);
  ASSERT_TRUE(std::equal(saved_large.begin(), saved_large.begin() + 65536, now_large.begin()));

  const std::string verdict_start = "a restore was cut short: finish it with ";
  const std::string verdict_end = ", then check again";
  const Ran check = List(dir, {"--check", bbs.archive});
  EXPECT_TRUE(check.run.status.ExitedWith(10)) << check.run.status.Describe() << check.run.errors;
  ASSERT_GE(check.lines.size(), 2u) << check.run.output;
  EXPECT_NE(check.run.output.find(": " + large + ": partly put back by a restore cut short\n"),
            std::string::npos)
      << check.run.output;
  EXPECT_EQ(check.lines[check.lines.size() - 2],
            "0 as in the backup, 2 repaired once, 0 shifted more than once, 0 interrupted, 0 "
            "changed by several runs, 1 left as it is, 1 partly put back, 0 changed otherwise, 0 "
            "not in the backup; 0 skipped by a run, 0 not in the base list; 0 gone or unreadable");
  const std::string verdict = check.lines.back();
  EXPECT_EQ(verdict, verdict_start + "tolvanex-list --restore " + bbs.archive + verdict_end);

  // The guarded run with the same backup: refused by that state, nothing changed.
  const Snapshot before = Take({dir});
  pty_harness::PlainRunOptions guarded;
  guarded.working_directory = dir;
  guarded.input_bytes = "y\n";
  guarded.limit_ms = 120000;
  guarded.command = pty_harness::ProductCommand();
  guarded.command.push_back("--backup");
  guarded.command.push_back(bbs.archive);
  const pty_harness::PlainRunResult refused = pty_harness::RunPlain(guarded);
  EXPECT_TRUE(refused.status.ExitedWith(15)) << refused.status.Describe() << refused.errors;
  EXPECT_NE(refused.errors.find(large + ": partly put back by a restore cut short against " +
                                bbs.archive + "\n"),
            std::string::npos)
      << refused.errors;
  EXPECT_NE(refused.errors.find("put them back with tolvanex-list --restore " + bbs.archive),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(refused.errors.find("changed otherwise"), std::string::npos) << refused.errors;
  EXPECT_EQ(Take({dir}), before) << Differences(before, Take({dir}));

  // The verdict followed word for word, from where the check was started.
  ASSERT_TRUE(verdict.starts_with(verdict_start) && verdict.ends_with(verdict_end));
  const std::string command = verdict.substr(
      verdict_start.size(), verdict.size() - verdict_start.size() - verdict_end.size());
  const pty_harness::PlainRunResult finished = Shell(dir, command);
  EXPECT_TRUE(finished.status.ExitedWith(0))
      << finished.status.Describe() << finished.errors << finished.output;
  EXPECT_EQ(NotPutBack(bbs), "");
  const Ran clean = List(dir, {"--check", bbs.archive});
  EXPECT_TRUE(clean.run.status.ExitedWith(0)) << clean.run.status.Describe() << clean.run.output;
  ASSERT_FALSE(clean.lines.empty());
  EXPECT_EQ(clean.lines.back(), "the backup holds every file as it is now");
}

// The BBS owner backs up, runs and restores (by runuser, with its groups) a BBS with a file
// root owns that the owner may write through its group: every byte back, owner and mode kept.
// A repaired file the owner may no longer write refuses the restore until it may again.
TEST(Restore, GivesTheBbsOwnerBackAFileItMayWriteButDoesNotOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make users and give files away";
  const std::string suffix = std::to_string(getpid());
  TestGroup group("tvxrgrp" + suffix);
  TestUser owner("tvxrown" + suffix, "-G " + group.name);
  ASSERT_TRUE(group.made && owner.made) << "useradd or groupadd failed";
  RestoreBbs bbs;
  const std::string dir = bbs.directory.path();
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  for (const std::string& path :
       {dir, dir + "/msgs", dir + "/tarvix.dat", dir + "/mbases.dat", bbs.File("large.sql"),
        bbs.File("one.sql"), bbs.File("piece.sql")}) {
    ASSERT_EQ(chown(path.c_str(), owner.Uid(), group.Gid()), 0) << path;
  }
  ASSERT_EQ(chown(bbs.File("linked.sql").c_str(), 0, group.Gid()), 0);
  ASSERT_EQ(chmod(bbs.File("linked.sql").c_str(), 0664), 0);
  const Status root_owned = StatusOf(bbs.File("linked.sql"));
  TempDirectory bin;
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  fs::copy_file(kTolvanexBinary, bin.File("tolvanex"));
  fs::copy_file(kTolvanexListBinary, bin.File("tolvanex-list"));
  auto as_owner = [&](const std::string& script) {
    pty_harness::PlainRunOptions options;
    options.working_directory = dir;
    options.command = {"runuser",
                       "-u",
                       owner.name,
                       "--",
                       "/bin/sh",
                       "-c",
                       "PATH='" + bin.path() + "':$PATH; " + script};
    options.limit_ms = 60000;
    return pty_harness::RunPlain(options);
  };
  const std::string archive = "'" + dir + "/msgs/sql-backup.tar.gz'";
  const pty_harness::PlainRunResult backup = as_owner("tolvanex-list --backup " + archive);
  ASSERT_TRUE(backup.status.ExitedWith(0)) << backup.status.Describe() << backup.errors;
  const pty_harness::PlainRunResult run = as_owner("echo y | tolvanex >/dev/null");
  ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
  ASSERT_NE(ReadFileBytes(bbs.File("linked.sql")), bbs.saved[bbs.File("linked.sql")]);
  // A repaired file made read-only since: refused, nothing written, until it is writable again.
  ASSERT_EQ(chmod(bbs.File("piece.sql").c_str(), 0444), 0);
  const Snapshot before = Take({dir + "/msgs"});
  const pty_harness::PlainRunResult refused = as_owner("tolvanex-list --restore " + archive);
  EXPECT_TRUE(refused.status.ExitedWith(kRefused)) << refused.status.Describe() << refused.errors;
  EXPECT_NE(refused.output.find(bbs.File("piece.sql") +
                                ": refused (not readable and writable by this user)\n"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(Take({dir + "/msgs"}), before) << Differences(before, Take({dir + "/msgs"}));
  ASSERT_EQ(chmod(bbs.File("piece.sql").c_str(), 0604), 0);
  const pty_harness::PlainRunResult restore = as_owner("tolvanex-list --restore " + archive);
  EXPECT_TRUE(restore.status.ExitedWith(0)) << restore.status.Describe() << restore.errors;
  EXPECT_NE(restore.output.find(bbs.File("linked.sql") + ": put back (was repaired once)\n"),
            std::string::npos)
      << restore.output;
  EXPECT_EQ(NotPutBack(bbs), "");
  EXPECT_EQ(StatusOf(bbs.File("linked.sql")), root_owned);
}

}  // namespace
}  // namespace tolvanex_test
