// The backup and restore lines as the README gives them. The backup (tolvanex-list --backup)
// saves every file the list names, once (names with line ends too), in a new archive readable
// by its owner alone, and proves it. It never writes over a file that is there, reading
// nothing of the BBS then. Whenever it fails (no tarvix.dat, a list that stops part-way, tar
// failing or missing, a file written while it is saved) it says why and that no backup was
// made, ends with a status that is not 0, and leaves no archive and nothing in its private
// directory behind; in dash and in bash alike. The restore ends with status 0 and gives back
// every byte for the owner of the BBS, files it may write but does not own included
// (group-writable, and by an ACL), and for root.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/backup_lines.h"
#include "support/bbs_fixture.h"
#include "support/file_events.h"
#include "support/list_text.h"
#include "support/pty_harness.h"
#include "support/tar_on_path.h"
#include "support/test_accounts.h"
#include "support/test_paths.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

pty_harness::PlainRunResult Shell(const std::string& shell, const std::string& directory,
                                  const std::string& script, const std::string& path_first,
                                  std::vector<std::string> environment = {}) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.command = {shell, "-c", script};
  environment.push_back("PATH=" + path_first + ":" + std::getenv("PATH"));
  options.environment = environment;
  options.limit_ms = 60000;
  return pty_harness::RunPlain(options);
}

// A BBS of three Squish bases, one with a line end in its name.
struct ThreeBaseBbs {
  TempDirectory directory;
  ThreeBaseBbs() {
    const std::string root = directory.path() + "/";
    WriteConfig(directory.File("tarvix.dat"), root);
    WriteBaseList(directory.File("mbases.dat"),
                  {{"general", root, 1}, {"new\nline", root, 1}, {"local", root, 1}});
    WriteFileBytes(directory.File("general.sql"), EntryBytes({"G000", "G001", "G002"}));
    WriteFileBytes(directory.File("new\nline.sql"), EntryBytes({"N000", "N001"}));
    WriteFileBytes(directory.File("local.sql"), EntryBytes({"L000"}));
  }
};

// The number of the counted pread of the base list that reads its second record, in a log of
// the fault library; 0 when there is none.
long SecondBaseListRead(const std::string& log) {
  std::ifstream lines(log);
  int reads = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    long number = 0;
    std::string call;
    std::string path;
    fields >> number >> call >> path;
    if (call == "pread" && path.ends_with("mbases.dat") && ++reads == 2) return number;
  }
  return 0;
}

const std::string kNoBackup =
    "tolvanex-list: sql-backup.tar.gz: removed again: no backup was made\n";

TEST(BackupLine, SavesEveryListedFileAndFailsLoudlyWhenTheListFailsOrStops) {
  for (const std::string shell : {"/bin/sh", "/bin/bash"}) {
    SCOPED_TRACE(shell + " (" + fs::canonical(shell).string() + ")");
    ThreeBaseBbs bbs;
    const std::string dir = bbs.directory.path();
    TempDirectory temporary;
    const std::vector<std::string> in_temporary = {"TMPDIR=" + temporary.path()};
    // Where the list runs under the preload, tar must run without it.
    const TarOnPath tar;
    const std::string path_first = ListDirectory() + ":" + tar.directory();
    const pty_harness::PlainRunResult saved =
        Shell(shell, dir, kBackupLine, path_first, in_temporary);
    EXPECT_TRUE(saved.status.ExitedWith(0)) << saved.status.Describe() << saved.errors;
    EXPECT_EQ(saved.output, "saved 3 files in sql-backup.tar.gz\n");
    EXPECT_EQ(saved.errors, "");
    const pty_harness::PlainRunResult members =
        Shell(shell, dir, "tar -tzPf sql-backup.tar.gz | wc -l", "/usr/bin");
    EXPECT_EQ(members.output, "3\n") << "tar lists the line end in a name as \\n";
    struct stat archive;
    ASSERT_EQ(stat(bbs.directory.File("sql-backup.tar.gz").c_str(), &archive), 0);
    EXPECT_EQ(archive.st_mode & 07777, 0600u) << "the users' data readable by others";
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the private directory was left behind";

    // One file saved is said so.
    WriteBaseList(bbs.directory.File("mbases.dat"), {{"general", dir + "/", 1}});
    const pty_harness::PlainRunResult one =
        Shell(shell, dir, std::string(kTolvanexListBinary) + " --backup one.tgz", "/usr/bin",
              in_temporary);
    EXPECT_TRUE(one.status.ExitedWith(0)) << one.status.Describe() << one.errors;
    EXPECT_EQ(one.output, "saved 1 file in one.tgz\n");
    const std::string root = dir + "/";
    WriteBaseList(bbs.directory.File("mbases.dat"),
                  {{"general", root, 1}, {"new\nline", root, 1}, {"local", root, 1}});

    // From a directory without tarvix.dat.
    TempDirectory elsewhere;
    const pty_harness::PlainRunResult no_bbs =
        Shell(shell, elsewhere.path(), kBackupLine, path_first, in_temporary);
    EXPECT_TRUE(no_bbs.status.ExitedWith(1)) << no_bbs.status.Describe();
    EXPECT_NE(no_bbs.errors.find("tarvix.dat"), std::string::npos) << no_bbs.errors;
    EXPECT_TRUE(no_bbs.errors.ends_with(kNoBackup)) << no_bbs.errors;
    EXPECT_EQ(no_bbs.output, "");
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "an archive was left behind";
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the private directory was left behind";

    // A list that stops at the base list's second record, after naming the first file: a
    // tolvanex-list on PATH that runs the real one under the fault library.
    if (!kPreloadEntersTheList) continue;
    const std::string log = bbs.directory.Beside(".calls");
    pty_harness::PlainRunOptions counted;
    counted.working_directory = dir;
    counted.command = {kTolvanexListBinary, "--backup", "counted.tar.gz"};
    counted.environment = {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_LOG=" + log, tar.Path()};
    ASSERT_TRUE(pty_harness::RunPlain(counted).status.ExitedWith(0));
    unlink(bbs.directory.File("counted.tar.gz").c_str());
    const long at = SecondBaseListRead(log);
    unlink(log.c_str());
    ASSERT_GT(at, 0);
    TempDirectory wrapper;
    ASSERT_TRUE(wrapper.WriteFile("tolvanex-list", "#!/bin/sh\nLD_PRELOAD='" + PreloadList() +
                                                       "' TOLVANEX_FAULT_AT=" + std::to_string(at) +
                                                       " TOLVANEX_FAULT_KIND=5 exec '" +
                                                       kTolvanexListBinary + "' \"$@\"\n"));
    ASSERT_EQ(chmod(wrapper.File("tolvanex-list").c_str(), 0755), 0);
    unlink(bbs.directory.File("sql-backup.tar.gz").c_str());
    const pty_harness::PlainRunResult stopped =
        Shell(shell, dir, kBackupLine, wrapper.path() + ":" + tar.directory(), in_temporary);
    EXPECT_TRUE(stopped.status.ExitedWith(101)) << stopped.status.Describe() << stopped.errors;
    EXPECT_NE(stopped.errors.find(
                  "mbases.dat: an input/output error of the disk (disk error, error 101)"),
              std::string::npos)
        << stopped.errors;
    EXPECT_TRUE(stopped.errors.ends_with(kNoBackup)) << stopped.errors;
    EXPECT_EQ(stopped.output, "");
    EXPECT_FALSE(fs::exists(bbs.directory.File("sql-backup.tar.gz")));
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the private directory was left behind";
  }
}

// A file of the archive's name is there, or a symbolic link (a dangling one too): it may be
// the only copy from before a run. The backup refuses with status 12 before it reads anything
// of the BBS, and leaves it as it was.
TEST(BackupLine, NeverWritesOverWhatIsThereAndThenReadsNothing) {
  struct Case {
    const char* what;
    void (*make)(const TempDirectory& bbs);
  };
  const Case cases[] = {
      {"an archive",
       [](const TempDirectory& bbs) {
         ASSERT_TRUE(bbs.WriteFile("sql-backup.tar.gz", "the only copy from before a run"));
       }},
      {"a dangling symbolic link",
       [](const TempDirectory& bbs) {
         ASSERT_EQ(symlink("gone.tar.gz", bbs.File("sql-backup.tar.gz").c_str()), 0);
       }},
      {"a symbolic link to an archive",
       [](const TempDirectory& bbs) {
         ASSERT_TRUE(bbs.WriteFile("first.tar.gz", "the only copy from before a run"));
         ASSERT_EQ(symlink("first.tar.gz", bbs.File("sql-backup.tar.gz").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeBaseBbs bbs;
    const std::string dir = bbs.directory.path();
    c.make(bbs.directory);
    ASSERT_FALSE(HasFatalFailure());
    const Snapshot before = Take({dir});
    TempDirectory temporary;
    FileEvents events(dir, IN_OPEN | IN_ACCESS | IN_MODIFY);
    const pty_harness::PlainRunResult refused =
        Shell("/bin/sh", dir, kBackupLine, ListDirectory(), {"TMPDIR=" + temporary.path()});
    EXPECT_TRUE(refused.status.ExitedWith(12)) << refused.status.Describe() << refused.errors;
    EXPECT_EQ(refused.errors,
              "tolvanex-list: sql-backup.tar.gz is there already, and may be the only copy of "
              "the files from before a run: it was left as it is\n"
              "tolvanex-list: To check it: tolvanex-list --check sql-backup.tar.gz\n"
              "tolvanex-list: For a new backup, give another name.\n");
    EXPECT_EQ(refused.output, "");
    const std::string opened = events.Take();
    for (const char* name : {"tarvix.dat", "mbases.dat", ".sql", "sql-backup", "first"}) {
      EXPECT_EQ(opened.find(name), std::string::npos) << "opened: " << opened;
    }
    EXPECT_EQ(Take({dir}), before) << Differences(before, Take({dir}));
    EXPECT_TRUE(fs::is_empty(temporary.path()));
  }
}

// tar fails, cannot be found, or a file is written between the archive and its proof (a tar
// on PATH that changes a last-read file once the system's tar has written the archive): no
// backup, status 13, and nothing left behind.
TEST(BackupLine, RemovesTheArchiveWhenTarFailsOrAFileIsWrittenMeanwhile) {
  struct Case {
    const char* what;
    std::string after;   // shell text the tar on PATH runs after writing an archive ("-czPf")
    std::string errors;  // "@" stands for the BBS directory
    bool no_tar = false;
  };
  const Case cases[] = {
      {"a file written meanwhile", "printf X >>general.sql",
       "tolvanex-list: record 1: @/general.sql: not as in the archive (written while it was "
       "saved)\n"
       "tolvanex-list: sql-backup.tar.gz: does not hold every file a run would change as it is "
       "now\n"},
      {"a file cut meanwhile", "truncate -s 4 local.sql",
       "tolvanex-list: record 3: @/local.sql: not as in the archive (written while it was "
       "saved)\n"
       "tolvanex-list: sql-backup.tar.gz: does not hold every file a run would change as it is "
       "now\n"},
      {"tar fails", "status=2", "tolvanex-list: tar: ended with status 2\n"},
      // What tar said, its first line, in its own words and without its name.
      {"tar fails saying why",
       "echo 'tar: general.sql: Cannot open: Input/output error' >&2; "
       "echo 'tar: Exiting with failure status due to previous errors' >&2; status=2",
       "tolvanex-list: tar: ended with status 2: general.sql: Cannot open: Input/output "
       "error\n"},
      {"no tar", "", "tolvanex-list: tar: cannot be started: file not found (error 2)\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeBaseBbs bbs;
    WriteFileBytes(bbs.directory.File("local.sql"), EntryBytes({"L000", "L001"}));
    const std::string dir = bbs.directory.path();
    const TarOnPath tar(c.after, "-czPf");
    TempDirectory temporary;
    pty_harness::PlainRunOptions options;
    options.working_directory = dir;
    options.command = {kTolvanexListBinary, "--backup", "sql-backup.tar.gz"};
    options.environment = {"TMPDIR=" + temporary.path(),
                           c.no_tar ? "PATH=" + temporary.path() : tar.Path()};
    const pty_harness::PlainRunResult failed = pty_harness::RunPlain(options);
    EXPECT_TRUE(failed.status.ExitedWith(13)) << failed.status.Describe() << failed.errors;
    // Under qemu-user the spawn runs as a plain fork, so a program that cannot be started is
    // seen only by the status its child ends with.
    std::string errors = (c.no_tar && pty_harness::ProgramsRunEmulated()
                              ? "tolvanex-list: tar: ended with status 127\n"
                              : c.errors) +
                         kNoBackup;
    for (std::size_t at; (at = errors.find('@')) != std::string::npos;) errors.replace(at, 1, dir);
    EXPECT_EQ(failed.errors, errors);
    EXPECT_EQ(failed.output, "");
    EXPECT_FALSE(fs::exists(bbs.directory.File("sql-backup.tar.gz")))
        << "an archive that is no backup was left";
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the private directory was left behind";
  }
}

// Settings in the environment that would change what tar writes or reads (which members, the
// names it stores, the format) reach neither tar nor its compressor: the backup holds every
// file, and the check finds a good archive good.
TEST(BackupLine, TarSettingsInTheEnvironmentChangeNeitherTheBackupNorTheCheck) {
  for (const char* setting : {"TAR_OPTIONS=--exclude=*.sql", "TAR_OPTIONS=--transform=s,sql,txt,",
                              "TAR_OPTIONS=--no-recursion --files-from=/dev/null",
                              "POSIXLY_CORRECT=1", "GZIP=--no-such-option"}) {
    SCOPED_TRACE(setting);
    ThreeBaseBbs bbs;
    TempDirectory temporary;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.directory.path();
    options.command = {kTolvanexListBinary, "--backup", "sql-backup.tar.gz"};
    options.environment = {"TMPDIR=" + temporary.path(), setting};
    const pty_harness::PlainRunResult backup = pty_harness::RunPlain(options);
    EXPECT_TRUE(backup.status.ExitedWith(0)) << backup.status.Describe() << backup.errors;
    EXPECT_EQ(backup.output, "saved 3 files in sql-backup.tar.gz\n") << backup.errors;

    options.command = {kTolvanexListBinary, "--check", "sql-backup.tar.gz"};
    const pty_harness::PlainRunResult check = pty_harness::RunPlain(options);
    EXPECT_TRUE(check.status.ExitedWith(0)) << check.status.Describe() << check.errors;
    EXPECT_TRUE(check.output.ends_with("\nthe backup holds every file as it is now\n"))
        << check.output << check.errors;
    EXPECT_TRUE(fs::is_empty(temporary.path())) << "the private directory was left behind";
  }
}

// Text with the man page's escapes for '-' and '\\' undone and every run of blanks and line
// ends made one space, so that lines broken or indented differently compare.
std::string Flattened(std::string text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '-' || text[i + 1] == 'e')) {
      plain += text[i + 1] == '-' ? '-' : '\\';
      ++i;
    } else if (text[i] == ' ' || text[i] == '\n') {
      if (!plain.empty() && plain.back() != ' ') plain += ' ';
    } else {
      plain += text[i];
    }
  }
  return plain;
}

TEST(BackupLines, AreTheOnesTheReadmeTheManPagesAndTheHelpGive) {
  std::map<std::string, std::string> documents;
  for (const char* name : {"README.md", "docs/tolvanex.1", "docs/tolvanex-list.1"}) {
    std::ifstream file(std::string(kSourceDirectory) + "/" + name);
    documents[name].assign(std::istreambuf_iterator<char>(file), {});
  }
  pty_harness::PlainRunOptions help;
  help.command = {kTolvanexListBinary, "--help"};
  documents["tolvanex-list --help"] = pty_harness::RunPlain(help).output;
  for (const auto& [name, text] : documents) {
    for (const char* line : {kBackupLine, kCheckLine, kRestoreLine}) {
      EXPECT_NE(Flattened(text).find(Flattened(line)), std::string::npos)
          << name << " lacks: " << line;
    }
  }
}

TEST(RestoreLine, GivesEveryByteBackToTheOwnerOfTheBbsAndToRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make users and give files away";
  if (system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "setfacl is missing (acl)";
  const std::string suffix = std::to_string(getpid());
  TestGroup group("tvxgrp" + suffix);
  TestUser owner("tvxown" + suffix, "-G " + group.name);
  TestUser other("tvxoth" + suffix);
  ASSERT_TRUE(group.made && owner.made && other.made) << "useradd or groupadd failed";

  for (const bool as_root : {false, true}) {
    SCOPED_TRACE(as_root ? "as root" : "as the owner of the BBS");
    // The programs where every user may run them.
    TempDirectory bin;
    ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
    fs::copy_file(kTolvanexBinary, bin.File("tolvanex"));
    fs::copy_file(kTolvanexListBinary, bin.File("tolvanex-list"));
    TempDirectory bbs;
    const std::string dir = bbs.path();
    WriteConfig(bbs.File("tarvix.dat"), dir + "/");
    WriteBaseList(bbs.File("mbases.dat"),
                  {{"group", dir + "/", 1}, {"acl", dir + "/", 1}, {"own", dir + "/", 1}});
    const std::map<std::string, Bytes> before = {
        {bbs.File("group.sql"), EntryBytes({"G000", "G001", "G002"})},
        {bbs.File("acl.sql"), EntryBytes({"A000", "A001", "A002", "A003"})},
        {bbs.File("own.sql"), EntryBytes({"O000", "O001"})}};
    for (const auto& [path, bytes] : before) WriteFileBytes(path, bytes);
    for (const char* name : {"", "/tarvix.dat", "/mbases.dat", "/own.sql"}) {
      ASSERT_EQ(chown((dir + name).c_str(), owner.Uid(), group.Gid()), 0) << name;
    }
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // Writable by the owner of the BBS, owned by another user: through the group, or an ACL.
    ASSERT_EQ(chown(bbs.File("group.sql").c_str(), other.Uid(), group.Gid()), 0);
    ASSERT_EQ(chmod(bbs.File("group.sql").c_str(), 0664), 0);
    ASSERT_EQ(chown(bbs.File("acl.sql").c_str(), other.Uid(), other.Uid()), 0);
    ASSERT_EQ(chmod(bbs.File("acl.sql").c_str(), 0644), 0);
    ASSERT_EQ(system(("setfacl -m u:" + owner.name + ":rw '" + bbs.File("acl.sql") + "'").c_str()),
              0);

    auto as_user = [&](const std::string& script) {
      pty_harness::PlainRunOptions options;
      options.working_directory = dir;
      const std::string line = "PATH='" + bin.path() + "':$PATH; " + script;
      options.command = as_root ? std::vector<std::string>{"/bin/sh", "-c", line}
                                : std::vector<std::string>{"runuser", "-u", owner.name, "--",
                                                           "/bin/sh", "-c", line};
      options.limit_ms = 60000;
      return pty_harness::RunPlain(options);
    };
    const pty_harness::PlainRunResult backup = as_user(kBackupLine);
    ASSERT_TRUE(backup.status.ExitedWith(0)) << backup.status.Describe() << backup.errors;
    EXPECT_EQ(backup.output, "saved 3 files in sql-backup.tar.gz\n");
    const pty_harness::PlainRunResult run = as_user("echo y | tolvanex >/dev/null");
    ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    for (const auto& [path, bytes] : before) ASSERT_NE(ReadFileBytes(path), bytes) << path;

    const pty_harness::PlainRunResult restore = as_user(kRestoreLine);
    EXPECT_TRUE(restore.status.ExitedWith(0)) << restore.status.Describe() << restore.errors;
    EXPECT_EQ(restore.errors, "");
    for (const auto& [path, bytes] : before) EXPECT_EQ(ReadFileBytes(path), bytes) << path;
    struct stat status;
    ASSERT_EQ(stat(bbs.File("acl.sql").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, other.Uid()) << "the restore changed the file's owner";
  }
}

}  // namespace
}  // namespace tolvanex_test
