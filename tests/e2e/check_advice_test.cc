// The check's advice, followed word for word, never shifts a file twice against the first
// backup, and the check is never clean where the files and the archive say otherwise.
//
// A BBS on two volumes of its own (tmpfs), owned by an ordinary user, with one larger base, is
// backed up; then a history happens to it: runs as the owner or as root, runs killed at a
// write inside a file, volumes remounted read-only, files made read-only or unreadable, files
// moved away, bases added. The check (as the owner or as root) must be clean only where the
// model of the shift, over every file a run works on, and what the test did say it is; then its
// advice is followed as a sysop would, each step in the order it names them ("mend ..." undoes
// whatever the test broke, commands are run as written), and the check asked again, until it
// is clean or says to run nothing. No file may ever be shifted twice against its bytes before
// the first run. Archives tampered with are refused, never clean.
//
// Named histories reach each verdict that gives advice, with its exact words; random ones,
// for a fixed list of seeds, mix every event. A failure prints the seed and the history.
// Where tolvanex has no --backup FILE (the guarded run the advice names), the advice is
// followed up to that run and the test says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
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

constexpr uid_t kRoot = 0;
constexpr uid_t kOwner = 65534;  // the BBS's owner: an ordinary user
constexpr int kCheckFailed = 10;
constexpr int kBackupUnreadable = 11;
constexpr std::size_t kBaseRecord = 290;

const std::string kAsItIsNow = "the backup holds every file as it is now";
const std::string kRepairedOnce = "every file repaired exactly once";

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The programs by their names, as the advice names them.
std::string SearchPath() {
  const char* path = std::getenv("PATH");
  return "PATH=" + Directory(kTolvanexListBinary) + ":" + Directory(kTolvanexBinary) + ":" +
         (path != nullptr ? path : "/usr/bin:/bin");
}

struct Said {
  pty_harness::PlainRunResult run;
  std::string verdict;  // the last line
};

// A BBS on volumes of its own, and what the test did to it.
class Site {
 public:
  explicit Site(unsigned seed) : random_(seed), seed_(seed) {}

  // Empty, or why the site cannot be made here (the test is skipped then).
  std::string Make(bool random_tree) {
    if (geteuid() != 0) return "the site needs root: mounts, and runs as another user";
    if (system("strace -f -qq -o /dev/null -- true 2>/dev/null") != 0) {
      return "strace is missing, or may not trace here";
    }
    // The advice names the guarded run as the way to run once; without it the advice is
    // followed up to that run.
    std::string usage;
    Command(ShellQuoted(kTolvanexBinary) + " --help", usage);
    guarded_ = usage.find("[--backup FILE]") != std::string::npos;
    bbs_ = scratch_.Path("bbs");
    elsewhere_ = scratch_.Path("elsewhere");
    keep_ = scratch_.Path("keep");
    temporary_ = scratch_.Path("tmp");
    for (const std::string& volume : {bbs_, elsewhere_}) {
      if (std::string refused = scratch_.MountTmpfs(volume); !refused.empty()) return refused;
    }
    if (random_tree) {
      MakeRandomBbs(seed_, bbs_, elsewhere_);
    } else {
      fs::create_directory(bbs_ + "/msg");
      WriteConfig(bbs_ + "/tarvix.dat", bbs_ + "/");
      WriteFileBytes(bbs_ + "/msg/general.sql", EntryBytes({"G000", "G001", "G002", "G003"}));
      WriteFileBytes(elsewhere_ + "/far.sql", EntryBytes({"F000", "F001", "F002"}));
      WriteBaseList(bbs_ + "/mbases.dat", {{"general", "msg/", 1}, {"far", elsewhere_ + "/", 1}});
    }
    // A larger file, inside which a run is killed.
    std::vector<std::uint32_t> values(1000 + random_() % 1000u);
    for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u + 7;
    WriteFileBytes(elsewhere_ + "/large.sql", EntryBytes(values));
    AddRecord({"large", elsewhere_ + "/", 1});
    std::string output;
    if (Command("chmod 0755 " + ShellQuoted(scratch_.root()) + " && chmod 1777 " +
                    ShellQuoted(temporary_) + " && chown -R 65534:65534 " + ShellQuoted(bbs_) +
                    " " + ShellQuoted(elsewhere_) + " " + ShellQuoted(keep_),
                output) != 0) {
      return "the site could not be given to its owner: " + output;
    }
    // Every file a run works on, by the list, each with its bytes before any run.
    const pty_harness::PlainRunResult list = Run({kTolvanexListBinary, "-0"}, kRoot);
    EXPECT_TRUE(list.status.ExitedWith(0)) << list.status.Describe() << list.errors;
    for (std::size_t at = 0, end; (end = list.output.find('\0', at)) != std::string::npos;
         at = end + 1) {
      const std::string path = list.output.substr(at, end - at);
      reference_[path] = ReadFileBytes(path);
    }
    EXPECT_FALSE(reference_.empty()) << list.output;
    TakeBackup();
    return "";
  }

  bool guarded() const { return guarded_; }
  const std::string& backup() const { return backup_; }
  std::mt19937& random() { return random_; }

  // A command as the user, in the BBS directory, with the programs found by their names and
  // "y" for a question.
  pty_harness::PlainRunResult Run(const std::vector<std::string>& command, uid_t user) {
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs_;
    options.command = command;
    options.input_bytes = "y";
    options.environment = {SearchPath(), "TMPDIR=" + temporary_};
    if (user != kRoot) options.user = user;
    options.limit_ms = 120000;
    pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    // A private directory of the check, the backup or the restore goes however it ends.
    EXPECT_TRUE(fs::is_empty(temporary_)) << "left in TMPDIR by " << command.back();
    return run;
  }
  pty_harness::PlainRunResult Shell(const std::string& line, uid_t user) {
    Note("$ " + line + (user == kRoot ? "  (as root)" : ""));
    return Run({"/bin/sh", "-c", line}, user);
  }

  // The files a run works on that the current backup holds.
  const std::set<std::string>& members() const { return members_; }

  void TakeBackup() {
    backup_ = keep_ + "/backup-" + std::to_string(++backups_) + ".tgz";
    const pty_harness::PlainRunResult made =
        Shell("tolvanex-list --backup " + ShellQuoted(backup_), kOwner);
    EXPECT_TRUE(made.status.ExitedWith(0)) << made.status.Describe() << made.errors;
    added_since_backup_ = false;
    members_.clear();
    for (const auto& [path, bytes] : reference_) members_.insert(path);
  }

  // The events of a history.
  void RunRepair(uid_t user) {
    const pty_harness::PlainRunResult run = Shell("tolvanex", user);
    Note("  ends " + run.status.Describe());
  }
  // Killed at its `when`-th write of an entry: inside a file, mostly the larger one.
  void RunKilled(uid_t user, long when) {
    const pty_harness::PlainRunResult run = Shell(
        "strace -f -qq -o /dev/null -e inject=pwrite64:signal=KILL:when=" + std::to_string(when) +
            " -- tolvanex",
        user);
    Note("  ends " + run.status.Describe());
  }
  void MakeReadOnly(bool bbs_volume) {
    const std::string& volume = bbs_volume ? bbs_ : elsewhere_;
    if (read_only_.count(volume) != 0) return;
    Note("remount read-only " + volume);
    EXPECT_EQ(scratch_.RemountReadOnly(volume), "");
    read_only_.insert(volume);
  }
  // The mode of a file a run works on, and so what this user's run and check may do with it.
  void ChangeMode(mode_t mode) {
    const std::string file = PickFile();
    struct stat status;
    if (file.empty() || stat(file.c_str(), &status) != 0 || modes_.count(file) != 0) return;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    Note(std::string("chmod ") + octal + " " + file);
    if (chmod(file.c_str(), mode) != 0) return;
    modes_[file] = status.st_mode & 07777;
  }
  // A file moved away, as a volume that is not mounted or a directory renamed leave it.
  void MoveAway() {
    const std::string file = PickFile();
    if (file.empty() || away_.count(file) != 0 || ReadOnlyVolumeHolds(file)) return;
    Note("move away " + file);
    if (rename(file.c_str(), (file + ".away").c_str()) == 0) away_.insert(file);
  }
  // A base added to the end of the list, its file of a few entries.
  void AddBase() {
    if (ReadOnlyVolumeHolds(bbs_ + "/mbases.dat")) return;
    const std::string stem = "added" + std::to_string(++added_);
    Bytes bytes;
    for (std::uint32_t i = 0, n = 2 + static_cast<std::uint32_t>(random_() % 5); i < n; ++i) {
      for (const char c : stem.substr(0, 3) + static_cast<char>('0' + i)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
      }
    }
    const std::string file = fs::canonical(bbs_).string() + "/msg/" + stem + ".sql";
    Note("add base " + file);
    WriteFileBytes(file, bytes);
    EXPECT_EQ(chown(file.c_str(), kOwner, kOwner), 0);
    AddRecord({stem, "msg/", 1});
    reference_[file] = bytes;
    added_since_backup_ = true;
  }

  // What "mend" asks: everything the test broke is put right again (a base added stays).
  void Mend() {
    Note("mend");
    for (const std::string& volume : read_only_) {
      std::string output;
      EXPECT_EQ(Command("mount -o remount,rw " + ShellQuoted(volume), output), 0) << output;
    }
    read_only_.clear();
    for (const auto& [file, mode] : modes_) EXPECT_EQ(chmod(file.c_str(), mode), 0) << file;
    modes_.clear();
    for (const std::string& file : away_) {
      EXPECT_EQ(rename((file + ".away").c_str(), file.c_str()), 0) << file;
    }
    away_.clear();
  }

  // The state of every file a run works on against its bytes before the first run.
  std::map<std::string, std::string> States() const {
    std::map<std::string, std::string> states;
    for (const auto& [path, bytes] : reference_) {
      const std::string now = away_.count(path) != 0 ? path + ".away" : path;
      states[path] = ModelState(bytes, ReadFileBytes(now));
    }
    return states;
  }

  // Whether the check may be clean: what it cannot see, by what the test did.
  bool Unaccounted(uid_t checker) const {
    return added_since_backup_ || !away_.empty() || !read_only_.empty() ||
           (checker != kRoot && !modes_.empty());
  }
  bool MayBeAsItIsNow(uid_t checker) const {
    if (Unaccounted(checker)) return false;
    for (const auto& [path, state] : States()) {
      if (state != "as in the backup" && state != "left as it is") return false;
    }
    return true;
  }
  bool MayBeRepairedOnce(uid_t checker) const {
    // A check by the owner after root's run may be clean over a file it may not write.
    if (added_since_backup_ || !away_.empty()) return false;
    (void)checker;
    bool once = false;
    for (const auto& [path, state] : States()) {
      if (state == "repaired once") {
        once = true;
      } else if (state != "left as it is") {
        return false;
      }
    }
    return once;
  }
  // Files shifted twice against their bytes before the first run, or changed otherwise, that
  // were not so in `before` (all of them where it is empty).
  std::string ShiftedTwice(const std::map<std::string, std::string>& before = {}) const {
    std::string found;
    for (const auto& [path, state] : States()) {
      const auto was = before.find(path);
      if ((state.starts_with("shifted ") || state.starts_with("changed ")) &&
          (was == before.end() || was->second != state)) {
        found += "  " + path + ": " + state + "\n";
      }
    }
    return found;
  }

  // The history so far, for a failure's message.
  void Note(const std::string& line) { history_ += line + "\n"; }
  std::string History() const {
    return "seed " + std::to_string(seed_) + ", backup " + backup_ + ":\n" + history_;
  }

  std::string PickFile() {
    std::vector<std::string> files;
    for (const auto& [path, bytes] : reference_) {
      if (!ReadOnlyVolumeHolds(path)) files.push_back(path);
    }
    if (files.empty()) return "";
    return files[random_() % files.size()];
  }
  std::size_t Moves() const {
    std::size_t moves = 0;
    for (const auto& [path, bytes] : reference_)
      moves += bytes.size() / 4 > 1 ? bytes.size() / 4 - 1 : 0;
    return moves;
  }

 private:
  bool ReadOnlyVolumeHolds(const std::string& file) const {
    for (const std::string& volume : read_only_) {
      if (file.starts_with(fs::canonical(volume).string() + "/") ||
          file.starts_with(volume + "/")) {
        return true;
      }
    }
    return false;
  }
  // A record put in before the stray bytes that end the list, if any.
  void AddRecord(const BaseSpec& base) {
    const std::string list = bbs_ + "/mbases.dat";
    Bytes bytes = ReadFileBytes(list);
    const Bytes record = BaseRecord(base);
    bytes.insert(bytes.begin() + static_cast<long>(bytes.size() / kBaseRecord * kBaseRecord),
                 record.begin(), record.end());
    WriteFileBytes(list, bytes);
    EXPECT_EQ(chown(list.c_str(), kOwner, kOwner), 0);
  }

  std::mt19937 random_;
  unsigned seed_;
  bool guarded_ = false;
  ScratchMounts scratch_;
  std::string bbs_, elsewhere_, keep_, backup_;
  std::string temporary_;  // TMPDIR of every command: empty again after each
  int backups_ = 0;
  int added_ = 0;
  std::map<std::string, Bytes> reference_;
  std::set<std::string> members_;
  bool added_since_backup_ = false;
  std::set<std::string> read_only_;
  std::map<std::string, mode_t> modes_;
  std::set<std::string> away_;
  std::string history_;
};

Said Check(Site& site, uid_t checker) {
  Said said;
  said.run = site.Shell("tolvanex-list --check " + ShellQuoted(site.backup()), checker);
  std::string output = said.run.output;
  if (!output.empty() && output.back() == '\n') output.pop_back();
  said.verdict = output.substr(output.rfind('\n') + 1);
  site.Note("  " + said.verdict + " (" + said.run.status.Describe() + ")");
  return said;
}

// Clean only where the files say so.
void ExpectTruthful(Site& site, const Said& said, uid_t checker) {
  const std::string context = site.History() + said.run.output + said.run.errors;
  if (said.run.status.ExitedWith(0)) {
    if (said.verdict == kAsItIsNow) {
      EXPECT_TRUE(site.MayBeAsItIsNow(checker)) << context;
    } else {
      EXPECT_EQ(said.verdict, kRepairedOnce) << context;
      EXPECT_TRUE(site.MayBeRepairedOnce(checker)) << context;
    }
  } else {
    EXPECT_TRUE(said.run.status.ExitedWith(kCheckFailed)) << context;
    EXPECT_NE(said.verdict, kAsItIsNow) << context;
    EXPECT_NE(said.verdict, kRepairedOnce) << context;
  }
  // What the words claim of the files is true of them: no file shows a run's work where they
  // speak of what a run would do; every file the backup holds is repaired once (or left) where
  // they say so.
  const auto claimed = [&](const std::string& words, bool members_only,
                           const std::set<std::string>& fits) {
    if (said.verdict.find(words) == std::string::npos) return;
    for (const auto& [path, state] : site.States()) {
      if (members_only && site.members().count(path) == 0) continue;
      EXPECT_NE(fits.count(state), 0u) << path << " is " << state << "\n" << context;
    }
  };
  claimed("a run would", false, {"as in the backup", "left as it is"});
  claimed("repaired exactly once", true, {"repaired once", "left as it is"});
}

// One step of advice: where it stands in the words, and what it is.
struct Step {
  std::size_t at;
  enum Kind { kMend, kNewBackup, kRestore, kRunOnce, kCheckAgain, kStop } kind;
};

// Where following the advice leaves the routine.
enum class Followed {
  kCheckAgain,
  kEnded,            // it says to run nothing, or to find out
  kNeedsGuardedRun,  // followed up to the guarded run, which this tolvanex lacks
};

// Follows the verdict's advice, each step in the order the words name them.
Followed FollowAdvice(Site& site, const std::string& verdict, uid_t sysop) {
  // The backups' names are plain words: the commands as the verdict writes them.
  const std::string restore = "tolvanex-list --restore " + site.backup();
  const std::string run_once = "tolvanex --backup " + site.backup();
  const struct {
    const char* words;
    Step::Kind kind;
  } kPhrases[] = {
      {"mend ", Step::kMend},
      {"bring back what held them", Step::kMend},
      {"take a new backup", Step::kNewBackup},
      {"--restore ", Step::kRestore},
      {"tolvanex --backup ", Step::kRunOnce},
      {"check again", Step::kCheckAgain},
      {"run nothing", Step::kStop},
      {"find out", Step::kStop},
  };
  const std::map<std::string, std::string> before = site.States();
  std::vector<Step> steps;
  for (const auto& phrase : kPhrases) {
    for (std::size_t at = verdict.find(phrase.words); at != std::string::npos;
         at = verdict.find(phrase.words, at + 1)) {
      steps.push_back({at, phrase.kind});
    }
  }
  // A restore is the tool's own, named with the backup: the tar line cannot tell which files
  // a run changed and which the BBS wrote since.
  for (const char* restore_words : {"restore the backup", "restore what it holds"}) {
    if (verdict.find(restore_words) != std::string::npos) {
      EXPECT_NE(verdict.find(restore), std::string::npos)
          << "a restore advised without its command: " << verdict << "\n"
          << site.History();
    }
  }
  std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
  EXPECT_FALSE(steps.empty()) << "advice the sysop cannot follow: " << verdict << "\n"
                              << site.History();
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kMend: site.Mend(); break;
      case Step::kNewBackup: {
        // Only where no file shows a run's work: a new backup would hold repaired files.
        std::string worked;
        for (const auto& [path, state] : site.States()) {
          if (state != "as in the backup" && state != "left as it is") {
            worked += "  " + path + ": " + state + "\n";
          }
        }
        EXPECT_EQ(worked, "") << "a new backup advised beside a run's work\n" << site.History();
        site.TakeBackup();
        break;
      }
      case Step::kRestore: {
        EXPECT_NE(verdict.find(restore), std::string::npos) << verdict;
        const pty_harness::PlainRunResult done = site.Shell(restore, sysop);
        site.Note("  ends " + done.status.Describe());
        break;
      }
      case Step::kRunOnce: {
        EXPECT_NE(verdict.find(run_once), std::string::npos) << verdict;
        if (!site.guarded()) return Followed::kNeedsGuardedRun;
        const pty_harness::PlainRunResult done = site.Shell(run_once, sysop);
        site.Note("  ends " + done.status.Describe());
        break;
      }
      case Step::kCheckAgain: break;
      case Step::kStop: return Followed::kEnded;
    }
  }
  // The advice followed shifts no file twice, nor one that the history shifted twice once more.
  EXPECT_EQ(site.ShiftedTwice(before), "") << "after the advice \"" << verdict << "\"\n"
                                           << site.History();
  return Followed::kCheckAgain;
}

// The check, its advice followed, and the check again, until it is clean or says to stop; a
// clean "as it is now" goes on as the routine does, with the guarded run.
struct Followings {
  std::vector<std::string> seen;  // the verdicts
  bool cut_short = false;         // at the guarded run, which this tolvanex lacks
};

Followings CheckAndFollow(Site& site, uid_t sysop) {
  Followings followed;
  for (int round = 0; round < 6; ++round) {
    const Said said = Check(site, sysop);
    followed.seen.push_back(said.verdict);
    ExpectTruthful(site, said, sysop);
    if (said.verdict == kRepairedOnce || ::testing::Test::HasFailure()) return followed;
    Followed next = Followed::kNeedsGuardedRun;
    if (said.verdict != kAsItIsNow) {
      next = FollowAdvice(site, said.verdict, sysop);
    } else if (site.guarded()) {
      const pty_harness::PlainRunResult run =
          site.Shell("tolvanex --backup " + site.backup(), sysop);
      site.Note("  ends " + run.status.Describe());
      next = Followed::kCheckAgain;
    }
    followed.cut_short = next == Followed::kNeedsGuardedRun;
    if (next != Followed::kCheckAgain || ::testing::Test::HasFailure()) return followed;
  }
  ADD_FAILURE() << "the advice goes round and round\n" << site.History();
  return followed;
}

constexpr const char* kNoGuardedRun =
    "followed up to tolvanex --backup FILE, the guarded run that the advice names and this "
    "tolvanex lacks";

// The backup re-packed: with a member at another absolute path, with other bytes in a member,
// with a last-read name made a hard link to a file outside the BBS, or with its names made
// relative. None is clean.
void ExpectTamperedArchivesRefused(Site& site, uid_t checker) {
  const std::string script = R"PY(
import sys, tarfile, io
source, target, how = sys.argv[1], sys.argv[2], sys.argv[3]
with tarfile.open(source, 'r:gz') as old, tarfile.open(target, 'w:gz', format=tarfile.GNU_FORMAT) as new:
    members = old.getmembers()
    changed = False
    for m in members:
        data = old.extractfile(m).read() if m.isfile() else None
        if how == 'relative':
            m.name = m.name.lstrip('/')
        if how == 'bytes' and data and not changed:
            data = data[:-1] + bytes([data[-1] ^ 0xff])  # the last entry, which every run keeps
            changed = True
        if how == 'hardlink' and m is members[0]:
            link = tarfile.TarInfo(m.name)
            link.type = tarfile.LNKTYPE
            link.linkname = '/etc/passwd'
            new.addfile(link)
            continue
        new.addfile(m, io.BytesIO(data) if data is not None else None)
    if how == 'extra':
        extra = tarfile.TarInfo('/etc/cron.d/tolvanex-extra')
        body = b'* * * * * root true\n'
        extra.size = len(body)
        new.addfile(extra, io.BytesIO(body))
)PY";
  for (const char* how : {"extra", "bytes", "hardlink", "relative"}) {
    const std::string tampered = site.backup() + "." + how + ".tgz";
    std::string output;
    ASSERT_EQ(
        Command("python3 -c " + ShellQuoted(script) + " " + ShellQuoted(site.backup()) + " " +
                    ShellQuoted(tampered) + " " + how + " && chmod 0644 " + ShellQuoted(tampered),
                output),
        0)
        << output;
    const pty_harness::PlainRunResult check =
        site.Shell("tolvanex-list --check " + ShellQuoted(tampered), checker);
    // A member at a path of its own, or other bytes, is compared like any other: never clean
    // while the file is not there as saved. Links and relative names are refused before
    // anything is unpacked.
    const bool compared = std::string(how) == "extra" || std::string(how) == "bytes";
    EXPECT_TRUE(compared ? check.status.ExitedWith(kCheckFailed) ||
                               check.status.ExitedWith(kBackupUnreadable)
                         : check.status.ExitedWith(kBackupUnreadable))
        << how << ": " << check.status.Describe() << "\n"
        << check.output << check.errors << site.History();
    unlink(tampered.c_str());
  }
}

// Named histories: each reaches one verdict that gives advice, in these words, and following
// it ends with every file repaired exactly once, or, where it says to run nothing, with no
// file shifted twice.
struct NamedHistory {
  const char* name;
  void (*happen)(Site& site);
  uid_t checker;
  const char* first_verdict;  // BACKUP for the backup's name
  const char* last_verdict;
};

std::string Named(const char* words, const std::string& backup) {
  std::string text = words;
  for (std::size_t at; (at = text.find("BACKUP")) != std::string::npos;) {
    text.replace(at, 6, backup);
  }
  return text;
}

// The large file's moves come after those of general.sql (3) and far.sql (2).
constexpr long kInsideTheLargeFile = 40;

const NamedHistory kNamedHistories[] = {
    {"two whole runs",
     [](Site& site) {
       site.RunRepair(kOwner);
       site.RunRepair(kOwner);
     },
     kOwner,
     "a file was shifted more than once: restore the backup with tolvanex-list --restore "
     "BACKUP, then run once with tolvanex --backup BACKUP",
     "every file repaired exactly once"},
    {"a run killed inside the large file",
     [](Site& site) { site.RunKilled(kOwner, kInsideTheLargeFile); }, kOwner,
     "a run was cut short: mend the cause, then run tolvanex --backup BACKUP once more: it goes "
     "on from each file's state and repairs every file exactly once",
     "every file repaired exactly once"},
    {"a run killed, then run again",
     [](Site& site) {
       site.RunKilled(kOwner, kInsideTheLargeFile);
       site.RunRepair(kOwner);
     },
     kOwner,
     "runs were cut short and repeated: mend the cause, restore the backup with tolvanex-list "
     "--restore BACKUP, then run once with tolvanex --backup BACKUP",
     "every file repaired exactly once"},
    {"a run that stops at a volume remounted read-only",
     [](Site& site) {
       site.MakeReadOnly(false);
       site.RunRepair(kOwner);
     },
     kOwner,
     "a run was cut short: mend the cause, then run tolvanex --backup BACKUP once more: it goes "
     "on from each file's state and repairs every file exactly once",
     "every file repaired exactly once"},
    {"a whole run, then the volume remounted read-only",
     [](Site& site) {
       site.RunRepair(kOwner);
       site.MakeReadOnly(false);
     },
     kOwner,
     "every file compared is repaired exactly once, but the walk meets a stop: mend what its "
     "line names, then check again",
     "every file repaired exactly once"},
    {"a read-only volume, nothing run", [](Site& site) { site.MakeReadOnly(false); }, kOwner,
     "a run would stop: mend what the stop's line names, then check again",
     "every file repaired exactly once"},
    {"a run as the owner over a file made read-only",
     [](Site& site) {
       site.ChangeMode(0444);
       site.RunRepair(kOwner);
     },
     kOwner,
     "a run skipped files and left them unrepaired: mend what each skipped file's line names, "
     "then run tolvanex --backup BACKUP once more: it goes on from each file's state and "
     "repairs every file exactly once",
     "every file repaired exactly once"},
    {"a file made read-only, then two runs",
     [](Site& site) {
       site.ChangeMode(0444);
       site.RunRepair(kOwner);
       site.RunRepair(kOwner);
     },
     kOwner,
     "a run skipped files and left them unrepaired: mend what each skipped file's line names, "
     "restore the backup with tolvanex-list --restore BACKUP, then run once with tolvanex "
     "--backup BACKUP",
     "every file repaired exactly once"},
    {"a file made read-only, nothing run", [](Site& site) { site.ChangeMode(0444); }, kOwner,
     "a run would skip files and leave them unrepaired: mend what each skipped file's line "
     "names, then take a new backup",
     "every file repaired exactly once"},
    {"root's run, then the owner's files made read-only",
     [](Site& site) {
       site.RunRepair(kRoot);
       site.ChangeMode(0444);
     },
     kOwner, "every file repaired exactly once", "every file repaired exactly once"},
    {"a file moved away after a run",
     [](Site& site) {
       site.RunRepair(kOwner);
       site.MoveAway();
     },
     kOwner,
     "files the backup holds are gone or cannot be read: bring back what held them, then check "
     "again",
     "every file repaired exactly once"},
    {"a base added, nothing run", [](Site& site) { site.AddBase(); }, kOwner,
     "the backup lacks files a run would change: take a new backup and check it before any "
     "run; it cannot put those files back after one",
     "every file repaired exactly once"},
    {"a base added after a whole run",
     [](Site& site) {
       site.RunRepair(kOwner);
       site.AddBase();
     },
     kOwner,
     "the files the backup holds are repaired exactly once, but it lacks others, which a run "
     "may have repaired too: run nothing, and keep this backup",
     "the files the backup holds are repaired exactly once, but it lacks others, which a run "
     "may have repaired too: run nothing, and keep this backup"},
};

void PrintTo(const NamedHistory& history, std::ostream* stream) { *stream << history.name; }

class CheckAdviceNamed : public ::testing::TestWithParam<NamedHistory> {};

TEST_P(CheckAdviceNamed, FollowedWordForWordShiftsNoFileTwice) {
  const NamedHistory& history = GetParam();
  Site site(1);
  if (const std::string refused = site.Make(false); !refused.empty()) GTEST_SKIP() << refused;
  ASSERT_FALSE(HasFailure()) << site.History();
  history.happen(site);
  const std::string backup = site.backup();
  const Followings followed = CheckAndFollow(site, history.checker);
  ASSERT_FALSE(followed.seen.empty());
  EXPECT_EQ(followed.seen.front(), Named(history.first_verdict, backup)) << site.History();
  if (followed.cut_short) GTEST_SKIP() << kNoGuardedRun;
  EXPECT_EQ(followed.seen.back(), Named(history.last_verdict, site.backup())) << site.History();
  EXPECT_EQ(site.ShiftedTwice(), "") << site.History();
}

INSTANTIATE_TEST_SUITE_P(Histories, CheckAdviceNamed, ::testing::ValuesIn(kNamedHistories),
                         [](const ::testing::TestParamInfo<NamedHistory>& param) {
                           std::string name;
                           for (const char c : std::string(param.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// Random histories on random BBS trees, for a fixed list of seeds.
class CheckAdviceRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(CheckAdviceRandom, IsNeverCleanWhereFilesSayOtherwiseAndNeverLeadsToASecondShift) {
  const unsigned seed = GetParam();
  Site site(seed);
  if (const std::string refused = site.Make(true); !refused.empty()) GTEST_SKIP() << refused;
  ASSERT_FALSE(HasFailure()) << site.History();
  std::mt19937& random = site.random();
  const uid_t checker = random() % 3 == 0 ? kRoot : kOwner;
  for (int events = 1 + static_cast<int>(random() % 4); events > 0; --events) {
    const uid_t user = random() % 3 == 0 ? kRoot : kOwner;
    switch (random() % 9) {
      case 0:
      case 1: site.RunRepair(user); break;
      case 2:
      case 3: site.RunKilled(user, 1 + static_cast<long>(random() % (site.Moves() + 2))); break;
      case 4: site.MakeReadOnly(random() % 2 == 0); break;
      case 5:
      case 6: site.ChangeMode(random() % 2 == 0 ? 0444 : 0); break;
      case 7: site.MoveAway(); break;
      case 8: site.AddBase(); break;
    }
  }
  if (random() % 3 == 0) ExpectTamperedArchivesRefused(site, checker);
  const std::map<std::string, std::string> after_history = site.States();
  const Followings followed = CheckAndFollow(site, checker);
  EXPECT_EQ(site.ShiftedTwice(after_history), "") << site.History();
  if (HasFailure()) std::cerr << "seed " << seed << " failed\n";
  if (followed.cut_short) GTEST_SKIP() << kNoGuardedRun;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CheckAdviceRandom, ::testing::Range(1u, 25u));

}  // namespace
}  // namespace tolvanex_test
