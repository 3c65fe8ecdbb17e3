// tolvanex-list --check answers to the backup, not to today's walk alone. Its member list is
// read before anything is unpacked: a member that is no regular file under a plain absolute
// path, or one saved twice, is refused with status 11 naming it. Every member is compared with
// the live file at its path, whether the walk names it or not and whatever volume it lies on:
// after a run on a volume made read-only since, the check still tells what the run did, and
// says where a run would stop; a member whose volume went away or whose directory was renamed
// is named, and no verdict is clean then. A file a run skips has its bytes compared too, its
// state before the skip reason, whichever user ran and whichever checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/list_text.h"
#include "support/program_runs.h"
#include "support/pty_harness.h"
#include "support/scratch_mounts.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

constexpr int kCheckFailed = 10;
constexpr int kBackupUnreadable = 11;
constexpr uid_t kOwner = 65534;  // and its group
const std::string kAsItIsNow = "the backup holds every file as it is now";
const std::string kRepairedOnce = "every file repaired exactly once";
const std::string kGone =
    "files the backup holds are gone or cannot be read: bring back what held them, then check "
    "again";
const std::string kStopsARun =
    "a run would stop: mend what the stop's line names, then check again";
const std::string kNotOurs = "not readable and writable by this user";

// tolvanex-list in `directory`, with a TMPDIR of its own that must be empty again afterwards.
pty_harness::PlainRunResult List(const std::string& directory, std::vector<std::string> arguments,
                                 std::optional<uid_t> user = std::nullopt) {
  TempDirectory temporary;
  EXPECT_EQ(chmod(temporary.path().c_str(), 0777), 0);
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.command = {kTolvanexListBinary};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.environment = {"TMPDIR=" + temporary.path()};
  options.user = user;
  options.limit_ms = 60000;
  pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the private directory was left behind";
  return run;
}

pty_harness::PlainRunResult Repair(const std::string& directory,
                                   std::optional<uid_t> user = std::nullopt) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input_bytes = "y";
  options.user = user;
  options.limit_ms = 60000;
  return pty_harness::RunPlain(options);
}

bool StraceWorks() { return std::system("strace -f -qq -o /dev/null -- true 2>/dev/null") == 0; }

// A BBS in `directory` whose bases lie in the directories given (absolute, each ending in
// '/'), one file of `entries` entries each, named after the base.
struct Base {
  std::string name;
  std::string directory;
  int entries;
  std::string file() const { return directory + name + ".sql"; }
};
void MakeBbs(const std::string& directory, const std::vector<Base>& bases) {
  WriteConfig(directory + "/tarvix.dat", directory + "/");
  std::vector<BaseSpec> specs;
  for (const Base& base : bases) {
    specs.push_back({base.name, base.directory, 1});
    fs::create_directories(base.directory);
    std::vector<std::uint32_t> values;
    for (int i = 0; i < base.entries; ++i) values.push_back(static_cast<std::uint32_t>(1000 + i));
    WriteFileBytes(base.file(), EntryBytes(values));
  }
  WriteBaseList(directory + "/mbases.dat", specs);
}

std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The "stop: NAME: ...: a run would end here with status N" line for NAME, or "".
std::string StopLine(const std::string& output, const std::string& name) {
  for (const std::string& line : Lines(output)) {
    if (line.starts_with("stop: " + name + ": ")) return line;
  }
  return "";
}

// Runs a python3 script of tarfile calls; false when python3 is not there.
bool Python(const std::string& script) {
  TempDirectory scratch;
  const std::string file = scratch.File("make.py");
  EXPECT_TRUE(scratch.WriteFile("make.py", script));
  return std::system(("python3 " + ShellQuoted(file)).c_str()) == 0;
}

bool PythonWorks() { return std::system("python3 -c 'import tarfile' 2>/dev/null") == 0; }

// Archives that are no backup, made with python's tarfile, each refused before anything is
// unpacked, with status 11 and the member named.
TEST(CheckAnswersToTheBackup, RefusesEveryMemberThatIsNoRegularFileUnderAPlainAbsolutePath) {
  if (!PythonWorks()) GTEST_SKIP() << "python3 with tarfile is needed to make the archives";
  TempDirectory bbs;
  TempDirectory outside;
  MakeBbs(bbs.path(), {{"a", bbs.path() + "/", 3}});
  const std::string live = bbs.path() + "/a.sql";
  const std::string outside_file = outside.File("cron");
  ASSERT_TRUE(outside.WriteFile("cron", "* * * * * root true\n"));
  struct Case {
    const char* what;
    std::string members;  // python: a list of (name, type, linkname) after a regular a.sql
    std::string member;   // as the refusal names it
    std::string why;
    std::string format = "tarfile.GNU_FORMAT";
  };
  const std::vector<Case> cases = {
      {"a hard link that points the last-read name at an outside file",
       "[('" + live + "', tarfile.LNKTYPE, '" + outside_file + "')]", live,
       "a hard link, which a backup never holds (to " + outside_file + ")"},
      {"a member without its leading /", "[('" + live.substr(1) + "', tarfile.REGTYPE, '')]",
       live.substr(1), "a relative name (no leading \"/\"), which a backup never holds"},
      {"a directory member", "[('" + bbs.path() + "', tarfile.DIRTYPE, '')]", bbs.path() + "/",
       "a directory, which a backup never holds"},
      {"a symbolic link member", "[('" + bbs.path() + "/b.sql', tarfile.SYMTYPE, '/etc')]",
       bbs.path() + "/b.sql", "a symbolic link, which a backup never holds"},
      {"a device member", "[('" + bbs.path() + "/c.sql', tarfile.CHRTYPE, '')]",
       bbs.path() + "/c.sql", "a device, which a backup never holds"},
      {"a name twice", "[('" + live + "', tarfile.REGTYPE, '')]", live,
       "saved twice, which a backup never is"},
      {"a \"..\" part", "[('" + bbs.path() + "/../x/a.sql', tarfile.REGTYPE, '')]",
       bbs.path() + "/../x/a.sql",
       "an empty, \".\" or \"..\" part in its name, which a backup never holds"},
      {"a pax header", "[]", "", "an extended header, a form the backup never has",
       "tarfile.PAX_FORMAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = outside.File("hostile.tar.gz");
    fs::remove(archive);
    ASSERT_TRUE(
        Python("import io, tarfile\n"
               "with tarfile.open('" +
               archive + "', 'w:gz', format=" + c.format +
               ") as out:\n"
               "    data = open('" +
               live +
               "', 'rb').read()\n"
               "    info = tarfile.TarInfo('" +
               live +
               "')\n"
               "    info.size = len(data)\n"
               "    if out.format == tarfile.PAX_FORMAT: info.pax_headers = {'comment': 'x'}\n"
               "    out.addfile(info, io.BytesIO(data))\n"
               "    for name, kind, link in " +
               c.members +
               ":\n"
               "        info = tarfile.TarInfo(name)\n"
               "        info.type = kind\n"
               "        info.linkname = link\n"
               "        if kind == tarfile.REGTYPE: info.size = len(data)\n"
               "        out.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE "
               "else None)\n"));
    const Bytes before = ReadFileBytes(live);
    const pty_harness::PlainRunResult check = List(bbs.path(), {"--check", archive});
    EXPECT_TRUE(check.status.ExitedWith(kBackupUnreadable))
        << check.status.Describe() << check.errors << check.output;
    if (c.member.empty()) {
      EXPECT_TRUE(check.errors.starts_with("tolvanex-list: " + archive + ": ")) << check.errors;
      EXPECT_TRUE(check.errors.ends_with(": " + c.why + "\n")) << check.errors;
    } else {
      EXPECT_EQ(check.errors, "tolvanex-list: " + archive + ": " + c.member + ": " + c.why + "\n");
    }
    EXPECT_EQ(check.output, "");
    EXPECT_EQ(ReadFileBytes(live), before);
    EXPECT_FALSE(fs::exists(bbs.path() + "/tmp")) << "a relative member was unpacked";
  }
  // A record whose checksum does not hold: the archive is damaged.
  const std::string made = outside.File("made.tar.gz");
  ASSERT_TRUE(List(bbs.path(), {"--backup", made}).status.ExitedWith(0));
  const std::string damaged = outside.File("damaged.tar.gz");
  ASSERT_TRUE(
      Python("import gzip\n"
             "data = bytearray(gzip.open('" +
             made +
             "').read())\n"
             "data[100] ^= 1\n"
             "gzip.open('" +
             damaged + "', 'wb').write(bytes(data))\n"));
  const pty_harness::PlainRunResult check = List(bbs.path(), {"--check", damaged});
  EXPECT_TRUE(check.status.ExitedWith(kBackupUnreadable)) << check.status.Describe();
  EXPECT_EQ(check.errors, "tolvanex-list: " + damaged + ": " + live +
                              ": a record whose checksum does not hold: a damaged archive\n");
  // A member hidden past the end records, which a tar that reads on past zero records would
  // unpack though no list shows it.
  const std::string hidden = outside.File("hidden.tar.gz");
  ASSERT_TRUE(
      Python("import gzip, io, tarfile\n"
             "data = gzip.open('" +
             made +
             "').read()\n"
             "extra = io.BytesIO()\n"
             "with tarfile.open(fileobj=extra, mode='w', format=tarfile.GNU_FORMAT) as t:\n"
             "    info = tarfile.TarInfo('" +
             outside_file +
             "')\n"
             "    info.size = 4\n"
             "    t.addfile(info, io.BytesIO(b'evil'))\n"
             "gzip.open('" +
             hidden + "', 'wb').write(data + extra.getvalue())\n"));
  const pty_harness::PlainRunResult past_the_end = List(bbs.path(), {"--check", hidden});
  EXPECT_TRUE(past_the_end.status.ExitedWith(kBackupUnreadable)) << past_the_end.status.Describe();
  EXPECT_EQ(
      past_the_end.errors,
      "tolvanex-list: " + hidden + ": records after the archive's end, which a backup never has\n");
}

// A member the base list does not name, at an absolute path anywhere (a cron file), is
// compared with the file there and listed with a note; one whose file is not there is named
// as gone. Neither check is clean.
TEST(CheckAnswersToTheBackup, ComparesAMemberTheBaseListDoesNotName) {
  if (!PythonWorks()) GTEST_SKIP() << "python3 with tarfile is needed to re-pack the archive";
  TempDirectory bbs;
  TempDirectory outside;
  MakeBbs(bbs.path(), {{"a", bbs.path() + "/", 3}});
  const std::string made = outside.File("made.tar.gz");
  ASSERT_TRUE(List(bbs.path(), {"--backup", made}).status.ExitedWith(0));
  const std::string cron = outside.File("cron");
  ASSERT_TRUE(outside.WriteFile("cron", "* * * * * root true\n"));
  for (const bool there : {true, false}) {
    SCOPED_TRACE(there ? "the extra member's file is there" : "the extra member's file is gone");
    const std::string extra = there ? cron : outside.File("nowhere");
    const std::string archive = outside.File(there ? "extra.tar.gz" : "gone.tar.gz");
    ASSERT_TRUE(
        Python("import io, tarfile\n"
               "with tarfile.open('" +
               made + "') as old, tarfile.open('" + archive +
               "', 'w:gz', format=tarfile.GNU_FORMAT) as out:\n"
               "    for member in old.getmembers():\n"
               "        out.addfile(member, old.extractfile(member))\n"
               "    data = b'* * * * * root true\\n'\n"
               "    info = tarfile.TarInfo('" +
               extra +
               "')\n"
               "    info.size = len(data)\n"
               "    out.addfile(info, io.BytesIO(data))\n"));
    const pty_harness::PlainRunResult check = List(bbs.path(), {"--check", archive});
    EXPECT_TRUE(check.status.ExitedWith(kCheckFailed)) << check.status.Describe() << check.errors;
    EXPECT_TRUE(HasLine(check.output, "record 1: " + bbs.path() + "/a.sql: as in the backup"))
        << check.output;
    if (there) {
      EXPECT_TRUE(
          HasLine(check.output, "member " + cron + ": as in the backup: not in the base list"))
          << check.output;
      EXPECT_EQ(LastLine(check.output),
                "the backup holds files the base list no longer names: take a new backup and "
                "check it before any run");
    } else {
      EXPECT_TRUE(HasLine(check.output, "member " + extra + ": gone: no such file"))
          << check.output;
      EXPECT_EQ(LastLine(check.output), kGone);
    }
  }
}

// A volume holding the BBS, made read-only after a run (as errors=remount-ro does after a
// disk error): after a whole run, and after one killed inside a file. The check compares the
// files all the same, tells what the run did, says that a run would stop there, and is clean
// in neither case.
TEST(CheckAnswersToTheBackup, TellsWhatARunDidOnAVolumeMadeReadOnlySince) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "a run killed inside a file" : "a whole run");
    if (killed && !StraceWorks()) {
      std::printf("skipped the killed run: strace is missing, or may not trace here\n");
      continue;
    }
    ScratchMounts scratch;
    const std::string volume = scratch.Path("volume");
    if (const std::string refused = scratch.MountTmpfs(volume); !refused.empty()) {
      GTEST_SKIP() << refused;
    }
    MakeBbs(volume, {{"big", volume + "/", 10}, {"a", volume + "/", 3}, {"one", volume + "/", 1}});
    TempDirectory outside;
    const std::string archive = outside.File("backup.tar.gz");
    ASSERT_TRUE(List(volume, {"--backup", archive}).status.ExitedWith(0));
    if (killed) {
      RunKilledAt(volume, "pwrite64", 4, 60000);  // three entries of big.sql moved, nothing else
    } else {
      ASSERT_TRUE(Repair(volume).status.ExitedWith(0));
    }
    ASSERT_EQ(scratch.RemountReadOnly(volume), "");
    const pty_harness::PlainRunResult check = List(volume, {"--check", archive});
    EXPECT_TRUE(check.status.ExitedWith(kCheckFailed)) << check.status.Describe() << check.errors;
    const std::string big_state = killed ? "interrupted, 3 of 9 entries moved" : "repaired once";
    EXPECT_TRUE(HasLine(check.output, "record 1: " + volume + "/big.sql: " + big_state))
        << check.output;
    EXPECT_TRUE(HasLine(check.output, "record 2: " + volume + "/a.sql: " +
                                          (killed ? "as in the backup" : "repaired once")))
        << check.output;
    EXPECT_TRUE(HasLine(check.output, "record 3: " + volume + "/one.sql: left as it is"))
        << check.output;
    const std::string stop = StopLine(check.output, volume + "/big.sql");
    EXPECT_TRUE(stop.ends_with(": a run would end here with status 6")) << check.output;
    EXPECT_NE(LastLine(check.output), kAsItIsNow);
    EXPECT_NE(LastLine(check.output), kRepairedOnce);
  }
}

// After a run, the volume of one base goes (unmounted), or the directory of one base is
// renamed: the members there are never compared, are named as gone, and the check is not
// clean.
TEST(CheckAnswersToTheBackup, NamesTheMembersWhoseFilesAreGone) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  for (const bool unmounted : {true, false}) {
    SCOPED_TRACE(unmounted ? "the volume unmounted" : "the directory renamed");
    ScratchMounts scratch;
    const std::string bbs = scratch.Path("bbs");
    const std::string far = scratch.Path("bbs/far");
    if (unmounted) {
      if (const std::string refused = scratch.MountTmpfs(far); !refused.empty()) {
        GTEST_SKIP() << refused;
      }
    }
    MakeBbs(bbs, {{"a", bbs + "/", 3}, {"b", far + "/", 4}});
    TempDirectory outside;
    const std::string archive = outside.File("backup.tar.gz");
    ASSERT_TRUE(List(bbs, {"--backup", archive}).status.ExitedWith(0));
    ASSERT_TRUE(Repair(bbs).status.ExitedWith(0));
    if (unmounted) {
      ASSERT_EQ(scratch.Unmount(far), "");
    } else {
      fs::rename(far, bbs + "/far.old");
    }
    const pty_harness::PlainRunResult check = List(bbs, {"--check", archive});
    EXPECT_TRUE(check.status.ExitedWith(kCheckFailed)) << check.status.Describe() << check.errors;
    EXPECT_TRUE(HasLine(check.output, "record 1: " + bbs + "/a.sql: repaired once"))
        << check.output;
    EXPECT_TRUE(HasLine(check.output, "member " + far + "/b.sql: gone: no such file"))
        << check.output;
    EXPECT_TRUE(check.output.find("; 1 gone or unreadable\n") != std::string::npos) << check.output;
    EXPECT_EQ(LastLine(check.output), kGone);
  }
}

// A BBS of user 65534 (its directory and base list), checked as that user, where a run as the
// user skips a file: the file's bytes are compared, their state told before the skip reason.
// Files made read-only by the owner after the owner's run are named "repaired once"; a file of
// root's, readable to the owner, that a run as root repaired is named so in the owner's check
// too, as the owner's backup saved it. Every file is repaired once then, and the verdict says
// so rather than asking for a new backup, whose run would shift them again.
TEST(CheckAnswersToTheBackup, TellsTheStateOfASkippedFilesBytesBeforeTheSkipReason) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the check as another user";
  for (const bool root_ran : {false, true}) {
    SCOPED_TRACE(root_ran ? "root's file, root's run" : "files made read-only after the run");
    TempDirectory bbs;
    const std::string dir = bbs.path();
    MakeBbs(dir, {{"own", dir + "/", 3}, {"roots", dir + "/", 4}});
    const std::string own = dir + "/own.sql";
    const std::string roots = dir + "/roots.sql";
    for (const std::string& path : {dir, dir + "/tarvix.dat", dir + "/mbases.dat", own}) {
      ASSERT_EQ(chown(path.c_str(), kOwner, kOwner), 0) << path;
    }
    if (!root_ran) {
      ASSERT_EQ(chown(roots.c_str(), kOwner, kOwner), 0);
    }
    ASSERT_EQ(chmod(roots.c_str(), 0644), 0);
    TempDirectory outside;
    ASSERT_EQ(chmod(outside.path().c_str(), 0777), 0);
    const std::string archive = outside.File("backup.tar.gz");
    const pty_harness::PlainRunResult backup = List(dir, {"--backup", archive}, kOwner);
    ASSERT_TRUE(backup.status.ExitedWith(0)) << backup.errors;
    EXPECT_EQ(backup.output, "saved 2 files in " + archive + "\n");
    if (root_ran) {
      ASSERT_TRUE(Repair(dir).status.ExitedWith(0));
    } else {
      ASSERT_TRUE(Repair(dir, kOwner).status.ExitedWith(0));
      ASSERT_EQ(chmod(own.c_str(), 0444), 0);
      ASSERT_EQ(chmod(roots.c_str(), 0444), 0);
    }
    const pty_harness::PlainRunResult check = List(dir, {"--check", archive}, kOwner);
    EXPECT_TRUE(check.status.ExitedWith(0))
        << check.status.Describe() << check.errors << check.output;
    if (!root_ran) {
      EXPECT_TRUE(HasLine(check.output,
                          "record 1: " + own + ": repaired once: skipped by a run: " + kNotOurs))
          << check.output;
    } else {
      EXPECT_TRUE(HasLine(check.output, "record 1: " + own + ": repaired once")) << check.output;
    }
    EXPECT_TRUE(HasLine(check.output,
                        "record 2: " + roots + ": repaired once: skipped by a run: " + kNotOurs))
        << check.output;
    // Every file repaired once, which no second run must follow: so the verdict says.
    EXPECT_EQ(LastLine(check.output), kRepairedOnce);
  }
}

// Nothing run yet, an earlier backup as good as ever, but something that stops a run now: a
// read-only bind mount under one base, a lock another process holds on a last-read file, a
// last-read name that reaches the base list. The check says where a run would stop, on a line
// of its own as the preview does, gives no "go", and compares every file all the same.
TEST(CheckAnswersToTheBackup, SaysWhereARunWouldStopAndGivesNoGo) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  struct Case {
    const char* what;
    // Done after the backup; returns the name the stop line names, or "" when it cannot be.
    std::function<std::string(ScratchMounts&, const std::string& bbs, int& held)> make;
    std::string why;  // the end of the stop line
  };
  const std::vector<Case> cases = {
      {"a read-only bind mount under one base",
       [](ScratchMounts& scratch, const std::string& bbs, int&) {
         return scratch.BindReadOnly(bbs + "/ro").empty() ? bbs + "/ro/b.sql" : "";
       },
       ": a run would end here with status 6"},
      {"a lock held on a last-read file",
       [](ScratchMounts&, const std::string& bbs, int& held) {
         held = open((bbs + "/a.sql").c_str(), O_RDONLY | O_CLOEXEC);
         return held >= 0 && flock(held, LOCK_EX) == 0 ? bbs + "/a.sql" : "";
       },
       ": a run would end here with status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchMounts scratch;
    const std::string bbs = scratch.Path("bbs");
    MakeBbs(bbs, {{"a", bbs + "/", 3}, {"b", bbs + "/ro/", 4}});
    TempDirectory outside;
    const std::string archive = outside.File("backup.tar.gz");
    ASSERT_TRUE(List(bbs, {"--backup", archive}).status.ExitedWith(0));
    int held = -1;
    const std::string name = c.make(scratch, bbs, held);
    ASSERT_NE(name, "") << "the stop could not be set up";
    const pty_harness::PlainRunResult preview = List(bbs, {"-l"});
    const pty_harness::PlainRunResult check = List(bbs, {"--check", archive});
    if (held >= 0) close(held);
    EXPECT_TRUE(check.status.ExitedWith(kCheckFailed)) << check.status.Describe() << check.errors;
    const std::string stop = StopLine(check.output, name);
    EXPECT_TRUE(stop.ends_with(c.why)) << check.output;
    EXPECT_EQ(stop, StopLine(preview.output, name)) << "the preview says it otherwise";
    EXPECT_TRUE(HasLine(check.output, "record 1: " + bbs + "/a.sql: as in the backup"))
        << check.output;
    EXPECT_TRUE(HasLine(check.output, "record 2: " + bbs + "/ro/b.sql: as in the backup"))
        << check.output;
    EXPECT_EQ(LastLine(check.output), kStopsARun);
  }
  // A last-read name that reaches the base list: no file a run could shift there, but the
  // stop all the same.
  TempDirectory bbs;
  MakeBbs(bbs.path(), {{"a", bbs.path() + "/", 3}});
  ASSERT_EQ(symlink("mbases.dat", bbs.File("list.sql").c_str()), 0);
  TempDirectory outside;
  const std::string archive = outside.File("backup.tar.gz");
  ASSERT_TRUE(List(bbs.path(), {"--backup", archive}).status.ExitedWith(0));
  WriteBaseList(bbs.File("mbases.dat"),
                {{"a", bbs.path() + "/", 1}, {"list", bbs.path() + "/", 1}});
  const pty_harness::PlainRunResult check = List(bbs.path(), {"--check", archive});
  EXPECT_TRUE(check.status.ExitedWith(kCheckFailed)) << check.status.Describe() << check.errors;
  EXPECT_TRUE(StopLine(check.output, bbs.path() + "/list.sql")
                  .ends_with(", which a run never writes: a run would end here with status 1"))
      << check.output;
  EXPECT_TRUE(HasLine(check.output, "record 1: " + bbs.path() + "/a.sql: as in the backup"))
      << check.output;
  EXPECT_EQ(LastLine(check.output), kStopsARun);
}

}  // namespace
}  // namespace tolvanex_test
