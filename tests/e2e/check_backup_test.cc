// tolvanex-list --check against the backup that tolvanex-list --backup makes, on random BBS trees:
// after no run, one run, two runs, a run stopped by a write error, a file changed by hand, and a
// backup that lacks a file, each file's state must be the one the model of the shift gives for
// its bytes, and the verdict and status those states call for. A run killed inside a large
// file must show exactly the entries it moved; runs over runs, killed at an exact call or
// stopped by a write error, are named as such. A file a run skips as not its own is named
// with its reason, and no verdict is clean while it stays unrepaired. The check only reads: no
// byte or time of the trees changes and nothing is opened for writing; an archive is unpacked
// into a private directory that is gone afterwards, however the check ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/backup_lines.h"
#include "support/bbs_fixture.h"
#include "support/list_text.h"
#include "support/program_runs.h"
#include "support/pty_harness.h"
#include "support/random_bbs.h"
#include "support/shift_model.h"
#include "support/tar_on_path.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

constexpr int kCheckFailed = 10;
const std::string kAsItIsNow = "the backup holds every file as it is now";
const std::string kRepairedOnce = "every file repaired exactly once";

// A shell command line run with tolvanex-list on PATH.
pty_harness::PlainRunResult Shell(const std::string& directory, const std::string& script,
                                  std::vector<std::string> environment = {}) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.command = {"/bin/sh", "-c", script};
  environment.push_back("PATH=" + ListDirectory() + ":" + std::getenv("PATH"));
  options.environment = environment;
  options.limit_ms = 120000;
  return pty_harness::RunPlain(options);
}

pty_harness::PlainRunResult Repair(const std::string& directory,
                                   std::vector<std::string> environment = {}) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input_bytes = "y";
  options.limit_ms = 120000;
  if (!environment.empty()) options.command = {pty_harness::ProductBinary()};
  options.environment = environment;
  return pty_harness::RunPlain(options);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (const char character : text) {
    if (character != separator) {
      part += character;
      continue;
    }
    parts.push_back(part);
    part.clear();
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

struct CheckResult {
  pty_harness::PlainRunResult run;
  std::map<std::string, std::string> states;  // resolved path -> state, from "record N: P: S"
  std::string counts;
  std::string verdict;
  std::string opens;  // the open log: one line per open, "<flags in octal> <path>"
};

// Runs --check with a private TMPDIR of its own, which must be empty again afterwards, and
// every open logged where the fault library can see it.
void ReadCheckOutput(CheckResult& result, const std::string& backup);

CheckResult Check(const std::string& bbs, const std::string& backup) {
  TempDirectory temporary;
  const std::string open_log = temporary.Beside(".opens");
  std::vector<std::string> environment = {"TMPDIR=" + temporary.path()};
  // The list's children inherit the preload: the tar it finds on PATH runs without it.
  const TarOnPath tar;
  if (kPreloadEntersTheList) {
    environment.push_back("LD_PRELOAD=" + PreloadList());
    environment.push_back("TOLVANEX_OPEN_LOG=" + open_log);
    environment.push_back(tar.Path());
  }
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs;
  options.command = {kTolvanexListBinary, "--check", backup};
  options.environment = environment;
  options.limit_ms = 120000;
  CheckResult result;
  result.run = pty_harness::RunPlain(options);
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the unpacked backup was left behind";
  std::ifstream log(open_log);
  result.opens.assign(std::istreambuf_iterator<char>(log), {});
  unlink(open_log.c_str());
  ReadCheckOutput(result, backup);
  return result;
}

std::string SourceFile(const std::string& name) {
  std::ifstream file(std::string(kSourceDirectory) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The states, the counts and the verdict, from the check's output, the backup's name in the
// verdict's commands put back as BACKUP. Each state with no number in it must be in the
// README word for word, and the verdict in the manual.
void ReadCheckOutput(CheckResult& result, const std::string& backup) {
  static const std::string readme = SourceFile("README.md");
  static const std::string manual = SourceFile("docs/tolvanex-list.1");
  const std::vector<std::string> lines = Split(result.run.output, '\n');
  for (const std::string& line : lines) {
    if (!line.starts_with("record ")) continue;
    // "record N: PATH: STATE", and ": skipped by a run: REASON" after it for a skipped file.
    const std::size_t path_at = line.find(": ") + 2;
    std::size_t end = line.find(": skipped by a run: ");
    if (end == std::string::npos) end = line.size();
    const std::size_t state_at = line.rfind(": ", end - 1);
    result.states[Unescaped(line.substr(path_at, state_at - path_at))] = line.substr(state_at + 2);
    const std::string state = line.substr(state_at + 2, end - state_at - 2);
    if (state.find_first_of("0123456789") == std::string::npos) {
      EXPECT_NE(readme.find("`" + state + "`"), std::string::npos)
          << "the README lacks the state: " << state;
    }
  }
  if (lines.size() >= 2) {
    result.counts = lines[lines.size() - 2];
    result.verdict = lines.back();
    for (std::size_t at = result.verdict.find(backup); at != std::string::npos;
         at = result.verdict.find(backup, at)) {
      result.verdict.replace(at, backup.size(), "BACKUP");
    }
    std::string roff;
    for (const char c : result.verdict) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find("\n.B " + roff + "\n"), std::string::npos)
        << "the manual lacks the verdict: " << result.verdict;
  }
}

// What the verdict must be for these states (a skipped file's with its reason after it), and
// its status, where no member is gone or left out of the base list and no stop is met.
std::pair<std::string, int> ModelVerdict(const std::map<std::string, std::string>& states) {
  std::map<std::string, int> count;
  int skipped = 0;
  for (const auto& [path, line] : states) {
    const std::size_t skip = line.find(": skipped by a run: ");
    if (skip != std::string::npos) ++skipped;
    const std::string state = line.substr(0, skip);
    const std::string kinds[] = {"as in the backup",  "repaired once",           "shifted ",
                                 "interrupted",       "changed by several runs", "left as it is",
                                 "changed otherwise", "not in the backup"};
    for (const std::string& kind : kinds) {
      if (state.starts_with(kind)) ++count[kind];
    }
  }
  const int files = static_cast<int>(states.size());
  const int once = count["repaired once"];
  const int left = count["left as it is"];
  const bool worked =
      once + count["shifted "] + count["interrupted"] + count["changed by several runs"] != 0;
  const bool whole_run = once != 0 && once + left == files;
  const std::string restore_then_run =
      "restore the backup with tolvanex-list --restore BACKUP, then run once with tolvanex "
      "--backup BACKUP";
  if (!worked && count["changed otherwise"] + count["not in the backup"] + skipped == 0) {
    return {kAsItIsNow, 0};
  }
  if (whole_run) return {kRepairedOnce, 0};
  if (count["changed otherwise"] != 0) {
    return {
        "a file was changed by something other than a run, or the backup holds other "
        "bytes: find out what wrote it before you restore or run anything",
        kCheckFailed};
  }
  if (!worked) {
    if (skipped != 0) {
      return {
          "a run would skip files and leave them unrepaired: mend what each skipped file's "
          "line names, then take a new backup",
          kCheckFailed};
    }
    return {
        "the backup lacks files a run would change: take a new backup and check it before any "
        "run; it cannot put those files back after one",
        kCheckFailed};
  }
  if (count["not in the backup"] != 0) {
    if (once + left + count["not in the backup"] == files) {
      return {
          "the files the backup holds are repaired exactly once, but it lacks others, which a "
          "run may have repaired too: run nothing, and keep this backup",
          kCheckFailed};
    }
    return {
        "the backup lacks files beside a run's work: restore what it holds with tolvanex-list "
        "--restore BACKUP, and run nothing while the files it lacks are listed: a run may have "
        "repaired them already",
        kCheckFailed};
  }
  // The guarded run goes on from every state but these.
  const bool repeated = count["shifted "] + count["changed by several runs"] != 0;
  const std::string run_once_more =
      "run tolvanex --backup BACKUP once more: it goes on from each file's state and repairs "
      "every file exactly once";
  if (skipped != 0) {
    return {
        std::string(count["as in the backup"] != 0 ? "a run skipped files and left them unrepaired"
                                                   : "skipped files show a run's work") +
            ": mend what each skipped file's line names, " +
            (repeated ? restore_then_run : "then " + run_once_more),
        kCheckFailed};
  }
  // Shifted files beside one of two slots or more that no whole run reached.
  const bool unreached = count["as in the backup"] + count["interrupted"] != 0;
  if (count["changed by several runs"] != 0 || (count["shifted "] != 0 && unreached)) {
    return {"runs were cut short and repeated: mend the cause, " + restore_then_run, kCheckFailed};
  }
  if (count["shifted "] != 0) {
    return {"a file was shifted more than once: " + restore_then_run, kCheckFailed};
  }
  return {"a run was cut short: mend the cause, then " + run_once_more, kCheckFailed};
}

// Nothing was opened for writing, creating or truncating but the check's own files in its
// private directory (tar, which fills the other one, runs without the preload); the saved
// copies were read too.
void ExpectOnlyReadingOpens(const CheckResult& check, const std::string& backup,
                            bool saved_copies) {
  if (!kPreloadEntersTheList) return;
  int saved_copies_read = 0;
  for (const std::string& line : Split(check.opens, '\n')) {
    const int flags = std::stoi(line, nullptr, 8);
    const std::string path = line.substr(line.find(' ') + 1);
    const bool unpacked = path.find("/tolvanex-check.") != std::string::npos;
    if ((unpacked || path.starts_with(backup + "/")) && path.ends_with(".sql")) {
      ++saved_copies_read;
    }
    if (unpacked && !path.ends_with(".sql")) continue;
    EXPECT_EQ(flags & (O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND), O_RDONLY) << line;
  }
  if (saved_copies) {
    EXPECT_GT(saved_copies_read, 0) << "no saved copy was seen opened: the preload did not load\n"
                                    << check.opens;
  }
}

// One tree backed up with the README's line, and the files its list names, with their bytes.
// The archive lies beside the trees, and goes with the fixture.
struct BackedUpBbs {
  RandomBbs tree;
  std::string archive;
  std::vector<std::string> listed;
  std::map<std::string, Bytes> saved;

  explicit BackedUpBbs(unsigned seed) : tree(seed) {
    const std::string dir = tree.bbs.path();
    const pty_harness::PlainRunResult names = Shell(dir, "tolvanex-list -0");
    EXPECT_TRUE(names.status.ExitedWith(0)) << names.status.Describe() << names.errors;
    listed = Split(names.output, '\0');
    const pty_harness::PlainRunResult backup = Shell(dir, kBackupLine);
    EXPECT_TRUE(backup.status.ExitedWith(0)) << backup.status.Describe() << backup.errors;
    EXPECT_EQ(backup.output, "saved " + std::to_string(listed.size()) +
                                 (listed.size() == 1 ? " file" : " files") +
                                 " in sql-backup.tar.gz\n");
    // Out of the trees, so that a snapshot of them holds the BBS alone.
    archive = tree.bbs.Beside(".tar.gz");
    EXPECT_EQ(rename((dir + "/sql-backup.tar.gz").c_str(), archive.c_str()), 0);
    for (const std::string& path : listed) saved[path] = ReadFileBytes(path);
  }
  BackedUpBbs(const BackedUpBbs&) = delete;
  BackedUpBbs& operator=(const BackedUpBbs&) = delete;

  // The README's restore line, from the directory that holds the archive.
  void Restore() const {
    const pty_harness::PlainRunResult restore = Shell(
        fs::path(archive).parent_path().string(), "ln -sf '" + archive + "' sql-backup.tar.gz && " +
                                                      kRestoreLine + " && rm sql-backup.tar.gz");
    ASSERT_TRUE(restore.status.ExitedWith(0)) << restore.status.Describe() << restore.errors;
    for (const std::string& path : listed) ASSERT_EQ(ReadFileBytes(path), saved.at(path)) << path;
  }

  // Each listed file's state as the model names it for its bytes now.
  std::map<std::string, std::string> ModelStates() const {
    std::map<std::string, std::string> states;
    for (const std::string& path : listed) {
      states[path] = ModelState(saved.at(path), ReadFileBytes(path));
    }
    return states;
  }

  // The check on `backup` must name each file as the model does and give the model's verdict,
  // changing nothing on the way.
  void ExpectCheckAgrees(const std::string& backup,
                         std::map<std::string, std::string> expected = {}) const {
    if (expected.empty()) expected = ModelStates();
    const Snapshot before = Take(tree.Roots());
    const CheckResult check = Check(tree.bbs.path(), backup);
    EXPECT_EQ(Take(tree.Roots()), before) << "the check changed the trees:\n"
                                          << Differences(before, Take(tree.Roots()));
    ExpectOnlyReadingOpens(check, backup, !listed.empty());
    EXPECT_EQ(check.states, expected) << check.run.output << check.run.errors;
    const auto [verdict, status] = ModelVerdict(expected);
    EXPECT_EQ(check.verdict, verdict) << check.run.output;
    EXPECT_TRUE(check.run.status.ExitedWith(status))
        << check.run.status.Describe() << check.run.errors;
  }
};

// The counted pwrite calls of a clean run, by their number in the fault library's log.
std::vector<long> WriteCalls(const std::string& log) {
  std::vector<long> writes;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    long number = 0;
    std::string call;
    fields >> number >> call;
    if (call == "pwrite") writes.push_back(number);
  }
  return writes;
}

TEST(CheckBackup, NamesEachFileAsTheModelOfTheShiftDoesAfterEveryKindOfRun) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    BackedUpBbs bbs(seed);
    const std::string dir = bbs.tree.bbs.path();
    ASSERT_FALSE(HasFatalFailure());

    // Before any run: the archive and the directory it unpacks into say the same.
    {
      SCOPED_TRACE("no run");
      bbs.ExpectCheckAgrees(bbs.archive);
      TempDirectory unpacked;
      ASSERT_EQ(
          system(
              ("tar -xzf '" + bbs.archive + "' -C '" + unpacked.path() + "' 2>/dev/null").c_str()),
          0);
      bbs.ExpectCheckAgrees(unpacked.path());
      // A backup that lacks a file: it is named, the others are as they were.
      if (!bbs.listed.empty()) {
        const std::string lacking = bbs.listed[random() % bbs.listed.size()];
        ASSERT_EQ(unlink((unpacked.path() + lacking).c_str()), 0);
        std::map<std::string, std::string> expected = bbs.ModelStates();
        expected[lacking] = "not in the backup";
        bbs.ExpectCheckAgrees(unpacked.path(), expected);
      }
    }
    // One run, then two.
    std::vector<std::string> fault_environment;
    const std::string call_log = bbs.tree.bbs.Beside(".calls");
    if (kPreloadEntersTheList) {
      fault_environment = {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_LOG=" + call_log};
    }
    for (int runs = 1; runs <= 2; ++runs) {
      SCOPED_TRACE(std::to_string(runs) + " runs");
      const pty_harness::PlainRunResult run =
          Repair(dir, runs == 1 ? fault_environment : std::vector<std::string>{});
      ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
      for (const std::string& path : bbs.listed) {
        ASSERT_EQ(ReadFileBytes(path), Runs(bbs.saved.at(path), runs)) << path;
      }
      bbs.ExpectCheckAgrees(bbs.archive);
    }
    // A run stopped by a write error at a random entry.
    const std::vector<long> writes = WriteCalls(call_log);
    unlink(call_log.c_str());
    if (kPreloadEntersTheList && !writes.empty()) {
      SCOPED_TRACE("write error");
      bbs.Restore();
      const long at = writes[random() % writes.size()];
      const pty_harness::PlainRunResult run =
          Repair(dir, {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_AT=" + std::to_string(at),
                       "TOLVANEX_FAULT_KIND=5"});
      ASSERT_TRUE(run.status.ExitedWith(101)) << run.status.Describe() << run.errors;
      bbs.ExpectCheckAgrees(bbs.archive);
    }
    // A file changed by hand.
    if (!bbs.listed.empty()) {
      SCOPED_TRACE("changed by hand");
      bbs.Restore();
      const std::string path = bbs.listed[random() % bbs.listed.size()];
      Bytes bytes = ReadFileBytes(path);
      if (bytes.empty()) {
        bytes.push_back(1);
      } else {
        bytes[random() % bytes.size()] ^= 0x10;
      }
      WriteFileBytes(path, bytes);
      bbs.ExpectCheckAgrees(bbs.archive);
      EXPECT_EQ(ModelState(bbs.saved.at(path), bytes), "changed otherwise");
    }
    bbs.Restore();
  }
}

// Starts `command` in `directory` with "y" on its standard input and its output discarded.
pid_t StartInBackground(const std::string& directory, const std::vector<std::string>& command,
                        const std::vector<std::string>& environment = {}) {
  int input[2];
  if (pipe(input) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(input[1]);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  EXPECT_EQ(write(input[1], "y", 1), 1);
  close(input[1]);
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A BBS whose second base has a last-read file of many distinct entries (by default two
// million: a run takes seconds over it, so a kill lands inside its shift), between two small
// ones, backed up with the README's line.
struct LargeFileBbs {
  const std::uint32_t entries;
  TempDirectory directory;
  std::string dir = directory.path();
  std::string archive = directory.Beside(".tar.gz");
  std::map<std::string, Bytes> saved;

  explicit LargeFileBbs(std::uint32_t count = 2000000) : entries(count) {
    WriteConfig(directory.File("tarvix.dat"), dir + "/");
    WriteBaseList(directory.File("mbases.dat"),
                  {{"first", dir + "/", 1}, {"large", dir + "/", 1}, {"last", dir + "/", 1}});
    std::vector<std::uint32_t> values(entries);
    // Odd multiples modulo 2^32 are all different: no entry repeats.
    for (std::uint32_t i = 0; i < entries; ++i) values[i] = i * 2654435761u + 1;
    saved[directory.File("first.sql")] = EntryBytes({"F000", "F001", "F002", "F003"});
    saved[directory.File("large.sql")] = EntryBytes(values);
    saved[directory.File("last.sql")] = EntryBytes({"L000", "L001", "L002"});
    for (const auto& [path, bytes] : saved) WriteFileBytes(path, bytes);
    const pty_harness::PlainRunResult backup = Shell(dir, kBackupLine);
    EXPECT_TRUE(backup.status.ExitedWith(0)) << backup.status.Describe() << backup.errors;
    EXPECT_EQ(rename(directory.File("sql-backup.tar.gz").c_str(), archive.c_str()), 0);
  }
};

TEST(CheckBackup, NamesTheEntriesMovedByARunKilledInsideALargeFile) {
  LargeFileBbs bbs;
  ASSERT_FALSE(HasFatalFailure());
  const std::string large = bbs.directory.File("large.sql");
  const Bytes& saved = bbs.saved.at(large);
  const pid_t run = StartInBackground(bbs.dir, {pty_harness::ProductBinary()});
  ASSERT_GT(run, 0);
  // Killed at a random moment once the first entry of the large file has moved.
  const Bytes first_entry(saved.begin(), saved.begin() + 4);
  for (int waited = 0; waited < 60000; ++waited) {
    const Bytes head = ReadFileBytes(large);
    if (head.size() >= 4 && !std::equal(first_entry.begin(), first_entry.end(), head.begin())) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::random_device()() % 300));
  kill(run, SIGKILL);
  WaitFor(run);

  // The model: K entries moved, the rest in their old slots; with no entry repeated, K is
  // the number of leading slots that hold the entry one further on.
  const Bytes now = ReadFileBytes(large);
  ASSERT_EQ(now.size(), saved.size()) << "the run finished the large file before the kill";
  std::size_t moved = 0;
  while (moved + 1 < bbs.entries &&
         std::memcmp(now.data() + 4 * moved, saved.data() + 4 * (moved + 1), 4) == 0) {
    ++moved;
  }
  ASSERT_EQ(now, Moved(saved, moved));
  ASSERT_GE(moved, 1u);
  const std::size_t moves = bbs.entries - 1;
  std::map<std::string, std::string> expected = {
      {bbs.directory.File("first.sql"), "repaired once"},
      {large, moved == moves ? "interrupted, every entry moved, not yet cut"
                             : "interrupted, " + std::to_string(moved) + " of " +
                                   std::to_string(moves) + " entries moved"},
      {bbs.directory.File("last.sql"), "as in the backup"}};
  EXPECT_EQ(ReadFileBytes(bbs.directory.File("first.sql")),
            Runs(bbs.saved.at(bbs.directory.File("first.sql")), 1));
  const CheckResult check = Check(bbs.dir, bbs.archive);
  EXPECT_EQ(check.states, expected) << check.run.output << check.run.errors;
  EXPECT_EQ(check.verdict,
            "a run was cut short: mend the cause, then run tolvanex --backup BACKUP once "
            "more: it goes on from each file's state and repairs every file exactly once");
  EXPECT_TRUE(check.run.status.ExitedWith(kCheckFailed)) << check.run.status.Describe();
}

// The number of moves a run makes in a file of these bytes.
long MovesIn(const Bytes& bytes) {
  const long slots = static_cast<long>(bytes.size() / 4);
  return slots >= 2 ? slots - 1 : 0;
}

// Runs over runs on one BBS, each whole, killed at an exact call, or stopped by a write error,
// in any order: the bytes each leaves are the model's, and the check names the large file,
// which none of its states of one run or of whole runs alone fits, as changed by several
// runs, the other files as the model says, and calls for a restore that mends the cause; so
// too where runs stopped before a file that they left whole.
TEST(CheckBackup, NamesWhatRunsOverRunsCutShortLeave) {
  if (system("strace -f -qq -o /dev/null -- true 2>/dev/null") != 0) {
    GTEST_SKIP() << "strace is missing, or may not trace here";
  }
  LargeFileBbs bbs(40000);  // more than two pieces of the check's comparison
  ASSERT_FALSE(HasFatalFailure());
  const std::string first = bbs.directory.File("first.sql");
  const std::string large = bbs.directory.File("large.sql");
  const std::string last = bbs.directory.File("last.sql");
  enum class Step { kWhole, kKilledAtMove, kKilledAtCut, kWriteErrorAtMove };
  const std::string several = "changed by several runs, some cut short";
  struct History {
    const char* what;
    std::vector<std::pair<Step, long>> steps;  // with the move in the large file that stops it
    std::string large_state;
  };
  const std::vector<History> histories = {
      {"killed in the large file, then a whole run",
       {{Step::kKilledAtMove, 20000}, {Step::kWhole, 0}},
       several},
      {"a whole run, then one killed in the large file",
       {{Step::kWhole, 0}, {Step::kKilledAtMove, 16385}},
       several},
      {"killed in the large file twice",
       {{Step::kKilledAtMove, 30000}, {Step::kKilledAtMove, 9000}},
       several},
      {"stopped after the moves, before the cut, then a whole run",
       {{Step::kKilledAtCut, 0}, {Step::kWhole, 0}},
       several},
      {"a write error in the large file, then a whole run",
       {{Step::kWriteErrorAtMove, 25000}, {Step::kWhole, 0}},
       several},
      // No file holds a mix, but the first was shifted twice while the others stayed whole.
      {"killed twice before the large file's first move",
       {{Step::kKilledAtMove, 1}, {Step::kKilledAtMove, 1}},
       "as in the backup"},
  };
  for (const History& history : histories) {
    SCOPED_TRACE(history.what);
    if (history.steps.front().first == Step::kWriteErrorAtMove && !PreloadEntersTheRun()) {
      continue;  // no fault library can enter this run
    }
    std::map<std::string, Bytes> model = bbs.saved;
    for (const auto& [path, bytes] : model) WriteFileBytes(path, bytes);
    for (const auto& [step, move] : history.steps) {
      // The large file's move number `move` is the run's pwrite after the first file's moves.
      const long at = MovesIn(model[first]) + move;
      if (step == Step::kWhole) {
        const pty_harness::PlainRunResult run = Repair(bbs.dir);
        ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
        for (auto& [path, bytes] : model) bytes = Runs(bytes, 1);
      } else if (step == Step::kWriteErrorAtMove) {
        // The fault library counts every file operation: find the one by a clean run's log.
        const std::string log = bbs.directory.Beside(".calls");
        ASSERT_TRUE(Repair(bbs.dir, {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_LOG=" + log})
                        .status.ExitedWith(0));
        const std::vector<long> writes = WriteCalls(log);
        unlink(log.c_str());
        ASSERT_GE(static_cast<long>(writes.size()), at);
        for (const auto& [path, bytes] : model) WriteFileBytes(path, bytes);
        const pty_harness::PlainRunResult run =
            Repair(bbs.dir,
                   {"LD_PRELOAD=" + PreloadList(),
                    "TOLVANEX_FAULT_AT=" + std::to_string(writes[static_cast<std::size_t>(at - 1)]),
                    "TOLVANEX_FAULT_KIND=5"});
        ASSERT_TRUE(run.status.ExitedWith(101)) << run.status.Describe() << run.errors;
        model[first] = Runs(model[first], 1);
        model[large] = Moved(model[large], static_cast<std::size_t>(move - 1));
      } else {
        const bool at_cut = step == Step::kKilledAtCut;
        // The first file's cut is the run's first, where it has entries to move.
        const long when = at_cut ? (MovesIn(model[first]) != 0 ? 2 : 1) : at;
        const pty_harness::PlainRunResult run =
            RunKilledAt(bbs.dir, at_cut ? "ftruncate,?ftruncate64" : "pwrite64", when, 300000);
        ASSERT_TRUE(run.status.KilledBy(SIGKILL)) << run.status.Describe() << run.errors;
        model[first] = Runs(model[first], 1);
        const long moves = at_cut ? MovesIn(model[large]) : move - 1;
        model[large] = Moved(model[large], static_cast<std::size_t>(moves));
      }
      for (const auto& [path, bytes] : model) ASSERT_EQ(ReadFileBytes(path), bytes) << path;
    }
    std::map<std::string, std::string> expected;
    for (const auto& [path, bytes] : model) expected[path] = ModelState(bbs.saved.at(path), bytes);
    EXPECT_EQ(expected[large], history.large_state);
    const CheckResult check = Check(bbs.dir, bbs.archive);
    EXPECT_EQ(check.states, expected) << check.run.output << check.run.errors;
    EXPECT_NE(check.counts.find(history.large_state == several ? ", 1 changed by several runs, "
                                                               : ", 0 changed by several runs, "),
              std::string::npos)
        << check.counts;
    EXPECT_EQ(check.verdict,
              "runs were cut short and repeated: mend the cause, restore the backup with "
              "tolvanex-list --restore BACKUP, then run once with tolvanex --backup BACKUP");
    EXPECT_TRUE(check.run.status.ExitedWith(kCheckFailed)) << check.run.status.Describe();
  }
}

// A BBS owned by an unprivileged user and checked as that user, with two last-read files the
// user may not rewrite: one root's and only readable to others, which the owner's backup saves
// all the same, and one in a directory the user may read but not search, which it cannot save
// and the check can name only as the run builds its name. A run as the owner skips both. The
// check gives the state of each skipped file's bytes, then the preview's reason, before the
// run and after it, and calls neither clean while they stay unrepaired. Done as the verdict
// says (the files given to the owner, restored, backed up again), it is clean before and after.
TEST(CheckBackup, NamesTheFilesARunSkipsAndIsNotCleanWhileTheyStayUnrepaired) {
  constexpr uid_t kUser = 65534;  // and its group 65534
  if (geteuid() != 0) GTEST_SKIP() << "a file of another owner and a user to check as need root";
  TempDirectory bin;  // the programs where the user may run them
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  fs::copy_file(pty_harness::ProductBinary(), bin.File("tolvanex"));
  fs::copy_file(kTolvanexListBinary, bin.File("tolvanex-list"));
  TempDirectory bbs;
  TempDirectory temporary;
  const std::string dir = bbs.path();
  const std::string own = bbs.File("own.sql");
  const std::string roots = bbs.File("roots.sql");
  const std::string single = bbs.File("single.sql");
  const std::string hidden = bbs.File("hidden");
  const std::string secret = hidden + "/secret.sql";
  ASSERT_EQ(mkdir(hidden.c_str(), 0744), 0);
  WriteConfig(bbs.File("tarvix.dat"), dir + "/");
  WriteBaseList(bbs.File("mbases.dat"), {{"own", dir + "/", 1},
                                         {"roots", dir + "/", 1},
                                         {"single", dir + "/", 1},
                                         {"secret", hidden + "/", 1}});
  const std::map<std::string, Bytes> saved = {{own, EntryBytes({"O000", "O001", "O002"})},
                                              {roots, EntryBytes({"R000", "R001", "R002"})},
                                              {single, EntryBytes({"S000"})},
                                              {secret, EntryBytes({"H000", "H001"})}};
  for (const auto& [path, bytes] : saved) WriteFileBytes(path, bytes);  // root's, 0644
  for (const std::string& path :
       {dir, temporary.path(), bbs.File("tarvix.dat"), bbs.File("mbases.dat"), own, single}) {
    ASSERT_EQ(chown(path.c_str(), kUser, kUser), 0) << path;
  }
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);

  auto as_owner = [&](const std::string& script) {
    pty_harness::PlainRunOptions options;
    options.working_directory = dir;
    options.user = kUser;
    options.command = {
        "/bin/sh", "-c",
        "PATH='" + bin.path() + "':$PATH TMPDIR='" + temporary.path() + "'; " + script};
    options.limit_ms = 60000;
    return pty_harness::RunPlain(options);
  };
  auto check_as_owner = [&]() {
    CheckResult check;
    check.run = as_owner(kCheckLine);
    ReadCheckOutput(check, "sql-backup.tar.gz");
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the unpacked backup was left behind";
    return check;
  };
  const std::string reason = "not readable and writable by this user";
  auto states = [&](const std::string& own_state) {
    return std::map<std::string, std::string>{
        {own, own_state},
        {roots, "as in the backup: skipped by a run: " + reason},
        {single, "left as it is"},
        {secret, "not in the backup: skipped by a run: " + reason}};
  };

  ASSERT_TRUE(as_owner(kBackupLine).status.ExitedWith(0));
  {
    SCOPED_TRACE("before the run");
    const CheckResult check = check_as_owner();
    EXPECT_EQ(check.states, states("as in the backup")) << check.run.output << check.run.errors;
    EXPECT_EQ(check.counts,
              "2 as in the backup, 0 repaired once, 0 shifted more than once, 0 interrupted, 0 "
              "changed by several runs, 1 left as it is, 0 partly put back, 0 changed otherwise, "
              "1 not in the backup; 2 skipped by a run, 0 not in the base list; 0 gone or "
              "unreadable");
    EXPECT_EQ(check.verdict,
              "a run would skip files and leave them unrepaired: mend what each skipped file's "
              "line names, then take a new backup");
    EXPECT_TRUE(check.run.status.ExitedWith(kCheckFailed)) << check.run.status.Describe();
    const pty_harness::PlainRunResult preview = as_owner("tolvanex-list -l");
    EXPECT_NE(preview.output.find("record 2: skip " + roots + ": " + reason + "\n"),
              std::string::npos)
        << preview.output;
  }
  ASSERT_TRUE(as_owner("echo y | tolvanex >/dev/null").status.ExitedWith(0));
  for (const auto& [path, bytes] : saved) {
    ASSERT_EQ(ReadFileBytes(path), path == own ? Runs(bytes, 1) : bytes) << path;
  }
  {
    SCOPED_TRACE("after the run");
    const CheckResult check = check_as_owner();
    EXPECT_EQ(check.states, states("repaired once")) << check.run.output << check.run.errors;
    EXPECT_EQ(check.verdict, ModelVerdict(check.states).first);
    EXPECT_TRUE(check.run.status.ExitedWith(kCheckFailed)) << check.run.status.Describe();
  }
  // As the verdict says: the causes mended, then what the backup holds put back.
  ASSERT_EQ(chown(roots.c_str(), kUser, kUser), 0);
  ASSERT_EQ(chown(secret.c_str(), kUser, kUser), 0);
  ASSERT_EQ(chmod(hidden.c_str(), 0755), 0);
  ASSERT_TRUE(as_owner(kRestoreLine).status.ExitedWith(0));
  // A new backup: the first is never written over, and is as the files are after the restore.
  const pty_harness::PlainRunResult backup =
      as_owner(std::string("rm sql-backup.tar.gz && ") + kBackupLine);
  ASSERT_TRUE(backup.status.ExitedWith(0)) << backup.errors;
  EXPECT_EQ(backup.output, "saved 4 files in sql-backup.tar.gz\n");
  for (const bool after_the_run : {false, true}) {
    SCOPED_TRACE(after_the_run ? "mended, after the run" : "mended, before the run");
    if (after_the_run) {
      ASSERT_TRUE(as_owner("echo y | tolvanex >/dev/null").status.ExitedWith(0));
    }
    const CheckResult check = check_as_owner();
    EXPECT_EQ(check.states.size(), 4u) << check.run.output;
    EXPECT_EQ(check.verdict, after_the_run ? kRepairedOnce : kAsItIsNow) << check.run.output;
    EXPECT_TRUE(check.run.status.ExitedWith(0)) << check.run.status.Describe();
  }
}

// However the check ends, the unpacked copy goes: after a stop before the walk, when its
// reader goes away, and after a SIGTERM while it unpacks or compares (the check then ends by
// that signal).
TEST(CheckBackup, RemovesTheUnpackedBackupHoweverItEnds) {
  LargeFileBbs bbs;
  ASSERT_FALSE(HasFatalFailure());
  {
    // No BBS there: the stop is said, and the members are compared all the same.
    TempDirectory no_bbs;
    const CheckResult check = Check(no_bbs.path(), bbs.archive);
    EXPECT_TRUE(check.run.status.ExitedWith(kCheckFailed)) << check.run.status.Describe();
    EXPECT_TRUE(check.run.output.starts_with("stop: tarvix.dat: ")) << check.run.output;
    EXPECT_NE(check.run.errors.find("tarvix.dat"), std::string::npos) << check.run.errors;
  }
  {
    TempDirectory temporary;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.dir;
    options.command = {kTolvanexListBinary, "--check", bbs.archive};
    options.environment = {"TMPDIR=" + temporary.path()};
    options.output = pty_harness::PlainOutput::kReaderGone;
    const pty_harness::PlainRunResult gone = pty_harness::RunPlain(options);
    EXPECT_TRUE(gone.status.ExitedWith(101)) << gone.status.Describe() << gone.errors;
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the unpacked backup was left behind";
  }
  bool ended_by_signal = false;
  for (int attempt = 0; attempt < 5 && !ended_by_signal; ++attempt) {
    TempDirectory temporary;
    const pid_t check = StartInBackground(bbs.dir, {kTolvanexListBinary, "--check", bbs.archive},
                                          {"TMPDIR=" + temporary.path()});
    ASSERT_GT(check, 0);
    for (int waited = 0; waited < 20000 && fs::is_empty(temporary.path()); ++waited) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(check, SIGTERM);
    const int status = WaitFor(check);
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the unpacked backup was left behind";
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      ended_by_signal = true;
    }
  }
  EXPECT_TRUE(ended_by_signal) << "every check ended before the signal came";
}

// The unpacked backup goes however deep its directories are (an archive with a member 1500
// directories down, under a limit of 1024 open descriptors), and a directory of it that cannot
// be removed is named, and makes a check that would end with status 0 end with that error's
// number; another status stays.
TEST(CheckBackup, RemovesTheUnpackedBackupWhateverItsDepthOrSaysWhatItLeft) {
  TempDirectory bbs;
  WriteConfig(bbs.File("tarvix.dat"), bbs.path() + "/");
  WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
  WriteFileBytes(bbs.File("general.sql"), EntryBytes({"G000", "G001"}));
  const std::string live = bbs.path() + "/general.sql";
  std::string nested = "/";
  for (int i = 0; i < 1500; ++i) nested += "d/";
  const std::string archive = bbs.Beside(".tar.gz");
  // Members made by hand: tarfile's add() would take the leading '/' off their names.
  const pty_harness::PlainRunResult made =
      Shell(bbs.path(),
            "python3 -c 'import io, sys, tarfile\n"
            "with tarfile.open(sys.argv[1], \"w:gz\", format=tarfile.GNU_FORMAT) as a:\n"
            "  data = open(sys.argv[2], \"rb\").read()\n"
            "  i = tarfile.TarInfo(sys.argv[2]); i.size = len(data)\n"
            "  a.addfile(i, io.BytesIO(data))\n"
            "  i = tarfile.TarInfo(sys.argv[3] + \"x.sql\"); i.size = 4\n"
            "  a.addfile(i, io.BytesIO(b\"X000\"))' '" +
                archive + "' '" + live + "' '" + nested + "'");
  ASSERT_TRUE(made.status.ExitedWith(0)) << made.status.Describe() << made.errors;

  int status = -1;
  {
    TempDirectory temporary;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.command = {kTolvanexListBinary, "--check", archive};
    options.environment = {"TMPDIR=" + temporary.path()};
    options.open_files = 1024;
    const pty_harness::PlainRunResult check = pty_harness::RunPlain(options);
    ASSERT_TRUE(check.status.exited) << check.status.Describe() << check.errors;
    status = check.status.code;
    EXPECT_EQ(check.errors.find("cannot be removed"), std::string::npos) << check.errors;
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the unpacked backup was left behind";
  }
  if (!kPreloadEntersTheList) return;
  TempDirectory temporary;
  const TarOnPath tar;
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.command = {kTolvanexListBinary, "--check", archive};
  options.environment = {"TMPDIR=" + temporary.path(), "LD_PRELOAD=" + PreloadList(),
                         "TOLVANEX_FAULT_RMDIR=" + std::to_string(EBUSY), tar.Path()};
  const pty_harness::PlainRunResult check = pty_harness::RunPlain(options);
  EXPECT_TRUE(check.status.ExitedWith(status == 0 ? 101 : status))
      << check.status.Describe() << check.errors;
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(temporary.path())) {
    left.push_back(entry.path().string());
  }
  ASSERT_FALSE(left.empty()) << "nothing was left, though no directory could be removed";
  for (const std::string& directory : left) {
    EXPECT_NE(check.errors.find("tolvanex-list: " + directory +
                                ": cannot be removed: in use (a mount point, or the working "
                                "directory of a process) (error 101); remove it by hand\n"),
              std::string::npos)
        << check.errors;
  }
}

// A backup that cannot be read ends the check with status 11 and says why; --check wants its
// BACKUP and goes with neither -0 nor -l (a usage error, status 2). Nothing is compared then.
TEST(CheckBackup, RefusesABackupItCannotReadAndOptionsItDoesNotGoWith) {
  TempDirectory bbs;
  WriteConfig(bbs.File("tarvix.dat"), bbs.path() + "/");
  WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
  WriteFileBytes(bbs.File("general.sql"), EntryBytes({"G000", "G001"}));
  ASSERT_TRUE(bbs.WriteFile("not-an-archive", "plain text\n"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--check", bbs.File("missing.tar.gz")}, 11, "missing.tar.gz: file not found (error 2)"},
      {{"--check", "/dev/null"}, 11, "/dev/null: neither a directory nor an archive"},
      {{"--check", bbs.File("not-an-archive")}, 11, "not-an-archive: gzip cannot uncompress it"},
      {{"--check"}, 2, "--check needs a BACKUP"},
      {{"--check", bbs.path(), "-l"}, 2, "--check goes with neither -0 nor -l"},
      {{"-0", "--check", bbs.path()}, 2, "--check goes with neither -0 nor -l"},
  };
  for (const Case& c : cases) {
    TempDirectory temporary;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.command = {kTolvanexListBinary};
    options.command.insert(options.command.end(), c.arguments.begin(), c.arguments.end());
    options.environment = {"TMPDIR=" + temporary.path()};
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    SCOPED_TRACE(options.command.back());
    EXPECT_TRUE(run.status.ExitedWith(c.status)) << run.status.Describe() << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(fs::is_empty(temporary.path()));
  }
}

}  // namespace
}  // namespace tolvanex_test
