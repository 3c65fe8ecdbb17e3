// tolvanex-list --check reads the saved copies beneath the backup's root alone. A symbolic
// link in an archive or a backup directory (tmp -> /tmp, tmp -> /, one that climbs with
// "../", a saved copy that is itself a link to the live file), a saved copy that is not a
// regular file, and a backup whose saved copies would be the live files themselves (--check /,
// --check . named from /) are refused with status 11 as members, before anything is unpacked
// or compared; the BBS directory as the backup is refused before its members are listed.
// Nothing outside the backup is opened on the way, with openat2 and with the walk one part at
// a time that replaces it where the kernel lacks it. A saved copy that cannot be opened or
// read is the backup's fault (status 11, its path inside the backup), and an unpacked tree
// that this user may not change is removed all the same.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/tar_on_path.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUnprivileged = 65534;
constexpr int kBackupUnreadable = 11;

// A BBS of one Squish base, readable and writable by every user, so that another user's check
// compares its last-read file.
struct OneBaseBbs {
  TempDirectory directory;
  std::string live = directory.File("general.sql");
  // The live file's path inside a backup: as tar stores it, without the leading '/'.
  std::string member = live.substr(1);
  OneBaseBbs() {
    const std::string root = directory.path() + "/";
    WriteConfig(directory.File("tarvix.dat"), root);
    WriteBaseList(directory.File("mbases.dat"), {{"general", root, 1}});
    WriteFileBytes(live, EntryBytes({"G000", "G001", "G002"}));
    EXPECT_EQ(chmod(directory.path().c_str(), 0755), 0);
    for (const char* name : {"tarvix.dat", "mbases.dat", "general.sql"}) {
      EXPECT_EQ(chmod(directory.File(name).c_str(), 0666), 0) << name;
    }
  }
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// `path` below `stage`, its directories made on the way.
std::string MakeParents(const TempDirectory& stage, const std::string& path) {
  const std::string full = stage.File(path);
  fs::create_directories(fs::path(full).parent_path());
  return full;
}

// A gzip tar of everything but the directories under `stage`'s tmp, saved under absolute
// paths as --backup saves them (tmp/x as /tmp/x), beside the stage.
std::string ArchiveOf(const TempDirectory& stage) {
  const std::string archive = stage.File("backup.tar.gz");
  EXPECT_EQ(std::system(("cd " + Quoted(stage.path()) +
                         " && find tmp ! -type d | tar --format=gnu -czPf " + Quoted(archive) +
                         " --no-recursion --transform='s,^tmp,/tmp,S' -T - 2>/dev/null")
                            .c_str()),
            0);
  EXPECT_EQ(chmod(archive.c_str(), 0644), 0);
  EXPECT_EQ(chmod(stage.path().c_str(), 0755), 0);
  return archive;
}

// A backup as a case makes it: BACKUP as given, the directory the check starts in, and the
// root that every saved copy's open must stay beneath.
struct Backup {
  std::string argument;
  std::string start = "";  // empty: the BBS directory
  std::string root;        // empty: the private directory the archive is unpacked into
  std::vector<std::string> bbs_directory = {};  // BBS-DIR, when the check does not start there
};

Backup ArchiveBackup(const TempDirectory& stage) {
  Backup backup;
  backup.argument = ArchiveOf(stage);
  return backup;
}

Backup DirectoryBackup(const std::string& directory, const std::string& start = "") {
  Backup backup;
  backup.argument = directory;
  backup.start = start;
  backup.root = directory == "/" ? "/" : directory + "/";
  return backup;
}

struct LinkCase {
  const char* what;
  Backup (*make)(const TempDirectory& stage, const OneBaseBbs& bbs);
  std::string reason;
  // The member refused, as the refusal names it; nullptr where it may be any (a listing of
  // the whole system meets a link or a device first, whichever the directory gives first).
  std::string (*member)(const OneBaseBbs& bbs);
  // Named by an absolute path that qemu-user looks up under QEMU_LD_PREFIX first, where the
  // target's root directory of libraries stands in for "/".
  bool remapped_under_emulation = false;
};

// The member list is read before anything is unpacked or opened: a link, or anything but a
// regular file, is refused as a member, before any saved copy is sought.
const std::string kLinkMember = "a symbolic link, which a backup never holds";
const std::string kNotRegularMember = "not a regular file, which a backup never holds";
std::string Tmp(const OneBaseBbs&) { return "/tmp"; }
std::string LiveName(const OneBaseBbs& bbs) { return bbs.live; }

std::vector<LinkCase> LinkCases() {
  return {
      {"an archive holding tmp -> /tmp",
       [](const TempDirectory& stage, const OneBaseBbs&) {
         EXPECT_EQ(symlink("/tmp", stage.File("tmp").c_str()), 0);
         return ArchiveBackup(stage);
       },
       kLinkMember, Tmp},
      {"an archive holding tmp -> /",
       [](const TempDirectory& stage, const OneBaseBbs&) {
         EXPECT_EQ(symlink("/", stage.File("tmp").c_str()), 0);
         return ArchiveBackup(stage);
       },
       kLinkMember, Tmp},
      {"an archive holding a link that climbs with ../",
       [](const TempDirectory& stage, const OneBaseBbs&) {
         EXPECT_EQ(symlink("../../../../../../../../../../tmp", stage.File("tmp").c_str()), 0);
         return ArchiveBackup(stage);
       },
       kLinkMember, Tmp},
      {"an archive whose saved copy is a link to the live file",
       [](const TempDirectory& stage, const OneBaseBbs& bbs) {
         EXPECT_EQ(symlink(bbs.live.c_str(), MakeParents(stage, bbs.member).c_str()), 0);
         return ArchiveBackup(stage);
       },
       kLinkMember, LiveName},
      {"a directory holding tmp -> /tmp",
       [](const TempDirectory& stage, const OneBaseBbs&) {
         EXPECT_EQ(symlink("/tmp", stage.File("tmp").c_str()), 0);
         return DirectoryBackup(stage.path());
       },
       kLinkMember, Tmp},
      {"a directory whose saved copy climbs out with ../",
       [](const TempDirectory& stage, const OneBaseBbs& bbs) {
         const std::string copy = MakeParents(stage, bbs.member);
         EXPECT_EQ(symlink(("../../../../../../../.." + bbs.live).c_str(), copy.c_str()), 0);
         return DirectoryBackup(stage.path());
       },
       kLinkMember, LiveName},
      {"a directory whose saved copy is a pipe",
       [](const TempDirectory& stage, const OneBaseBbs& bbs) {
         EXPECT_EQ(mkfifo(MakeParents(stage, bbs.member).c_str(), 0644), 0);
         return DirectoryBackup(stage.path());
       },
       kNotRegularMember, LiveName},
      {"the root directory as the backup",
       [](const TempDirectory&, const OneBaseBbs&) { return DirectoryBackup("/"); },
       "which a backup never holds", nullptr, true},
      {"\".\" named from the root directory",
       [](const TempDirectory&, const OneBaseBbs& bbs) {
         Backup backup = DirectoryBackup(".", "/");
         backup.root = "/";
         backup.bbs_directory = {bbs.directory.path()};
         return backup;
       },
       "which a backup never holds", nullptr},
  };
}

struct CheckRun {
  pty_harness::PlainRunResult run;
  std::vector<std::string> beneath;  // "<call> <path opened>", one per open beneath a directory
};

// The check on `backup`, with a private TMPDIR of its own that must be empty afterwards; where
// the preload enters, every open beneath a directory is logged, and `more` is added.
CheckRun RunCheck(const OneBaseBbs& bbs, const Backup& backup, const TempDirectory& temporary,
                  std::vector<std::string> more = {}, std::optional<uid_t> user = std::nullopt) {
  const std::string log = temporary.Beside(".beneath");
  const TarOnPath tar;
  pty_harness::PlainRunOptions options;
  options.working_directory = backup.start.empty() ? bbs.directory.path() : backup.start;
  options.command = {kTolvanexListBinary, "--check", backup.argument};
  options.command.insert(options.command.end(), backup.bbs_directory.begin(),
                         backup.bbs_directory.end());
  options.environment = {"TMPDIR=" + temporary.path(), tar.Path()};
  if (kPreloadEntersTheList && !user) {
    options.environment.push_back("LD_PRELOAD=" + PreloadList());
    options.environment.push_back("TOLVANEX_BENEATH_LOG=" + log);
    options.environment.insert(options.environment.end(), more.begin(), more.end());
  }
  options.user = user;
  CheckRun check;
  check.run = pty_harness::RunPlain(options);
  // In a cross build the preload is the target's: the host's shell that starts the tar on PATH
  // says so before the script can take it out of the environment.
  if (pty_harness::BuiltForAnotherProcessor()) {
    std::string kept;
    std::istringstream lines(check.run.errors);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("ERROR: ld.so: object ")) kept += line + "\n";
    }
    check.run.errors = kept;
  }
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) check.beneath.push_back(line);
  unlink(log.c_str());
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the unpacked backup was left behind";
  return check;
}

TEST(CheckReadsOnlyTheBackup, RefusesLinksAndLiveFilesAndOpensNothingOutside) {
  // With openat2, and one part at a time as where the kernel or qemu-user lacks it.
  std::vector<std::vector<std::string>> ways = {{}};
  if (kPreloadEntersTheList) ways.push_back({"TOLVANEX_FAULT_OPENAT2=38"});
  for (const LinkCase& c : LinkCases()) {
    if (c.remapped_under_emulation && pty_harness::ProgramsRunEmulated()) continue;
    for (const std::vector<std::string>& way : ways) {
      SCOPED_TRACE(std::string(c.what) + (way.empty() ? "" : ", without openat2"));
      OneBaseBbs bbs;
      TempDirectory stage;
      TempDirectory temporary;
      const Backup backup = c.make(stage, bbs);
      ASSERT_FALSE(HasFatalFailure());
      const Bytes live = ReadFileBytes(bbs.live);
      const CheckRun check = RunCheck(bbs, backup, temporary, way);
      EXPECT_TRUE(check.run.status.ExitedWith(kBackupUnreadable))
          << check.run.status.Describe() << check.run.errors << check.run.output;
      if (c.member != nullptr) {
        EXPECT_EQ(check.run.errors, "tolvanex-list: " + backup.argument + ": " + c.member(bbs) +
                                        ": " + c.reason + "\n");
      } else {
        EXPECT_TRUE(check.run.errors.starts_with("tolvanex-list: " + backup.argument + ": /"))
            << check.run.errors;
        EXPECT_TRUE(check.run.errors.ends_with(c.reason + "\n")) << check.run.errors;
      }
      EXPECT_EQ(check.run.output, "");
      EXPECT_EQ(ReadFileBytes(bbs.live), live);
      const std::string root =
          backup.root.empty() ? temporary.path() + "/tolvanex-check." : backup.root;
      for (const std::string& line : check.beneath) {
        const std::string path = line.substr(line.find(' ') + 1);
        EXPECT_TRUE(path.starts_with(root) || path + "/" == root)
            << "opened outside the backup: " << line;
        if (!way.empty()) {
          EXPECT_FALSE(line.starts_with("openat2 ")) << line;
        }
      }
    }
  }
}

// The BBS directory given as the backup ("." in it, or its path with BBS-DIR from elsewhere)
// is refused before anything is compared: it holds the live files, not copies of them.
TEST(CheckReadsOnlyTheBackup, RefusesTheBbsDirectoryItself) {
  OneBaseBbs bbs;
  Backup named = DirectoryBackup(bbs.directory.path(), "/");
  named.bbs_directory = {bbs.directory.path()};
  for (const Backup& backup : {DirectoryBackup("."), named}) {
    SCOPED_TRACE(backup.argument);
    TempDirectory temporary;
    const Bytes live = ReadFileBytes(bbs.live);
    const CheckRun check = RunCheck(bbs, backup, temporary);
    EXPECT_TRUE(check.run.status.ExitedWith(kBackupUnreadable))
        << check.run.status.Describe() << check.run.errors;
    EXPECT_EQ(check.run.errors, "tolvanex-list: " + backup.argument +
                                    ": the BBS directory itself, not a backup of it: give the "
                                    "archive that tolvanex-list --backup made, or a directory it "
                                    "was unpacked into\n");
    EXPECT_EQ(check.run.output, "");
    EXPECT_EQ(check.beneath, std::vector<std::string>{}) << "a saved copy was sought";
    EXPECT_EQ(ReadFileBytes(bbs.live), live);
  }
}

// The saved copy, and the directories above it down from tmp, as a backup of `bbs` holds them.
void StageCopy(const TempDirectory& stage, const OneBaseBbs& bbs, mode_t copy_mode,
               mode_t directory_mode) {
  const std::string copy = MakeParents(stage, bbs.member);
  WriteFileBytes(copy, ReadFileBytes(bbs.live));
  EXPECT_EQ(chmod(copy.c_str(), copy_mode), 0);
  for (fs::path directory = fs::path(copy).parent_path(); directory != stage.path();
       directory = directory.parent_path()) {
    EXPECT_EQ(chmod(directory.c_str(), directory_mode), 0) << directory;
  }
}

// A saved copy that cannot be opened (mode 000, for a user other than root) or read (a read
// that fails, from the fault library) ends the check with status 11 naming it inside the
// backup: the backup's fault, not the BBS's.
TEST(CheckReadsOnlyTheBackup, NamesASavedCopyThatCannotBeReadInsideTheBackup) {
  struct Case {
    const char* what;
    bool archive;
    std::optional<uid_t> user;
    std::vector<std::string> fault;
    std::string reason;
  };
  const Case cases[] = {
      {"a directory's copy of mode 000, another user",
       false,
       kUnprivileged,
       {},
       "cannot be read: access denied (error 5)"},
      {"an archive's copy of mode 000, another user",
       true,
       kUnprivileged,
       {},
       "cannot be read: access denied (error 5)"},
      {"a directory's copy whose read fails",
       false,
       std::nullopt,
       {"TOLVANEX_FAULT_READ_BENEATH=5"},
       "cannot be read: disk error (error 101)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user && geteuid() != 0) {
      std::printf("skipped \"%s\": only root can run the check as another user\n", c.what);
      continue;
    }
    if (!c.fault.empty() && !kPreloadEntersTheList) {
      std::printf("skipped \"%s\": no preload enters a static program\n", c.what);
      continue;
    }
    OneBaseBbs bbs;
    TempDirectory stage;
    TempDirectory temporary;
    ASSERT_EQ(chmod(temporary.path().c_str(), 0777), 0);
    StageCopy(stage, bbs, c.fault.empty() ? 0 : 0644, 0755);
    ASSERT_EQ(chmod(stage.path().c_str(), 0755), 0);
    const Backup backup = c.archive ? ArchiveBackup(stage) : DirectoryBackup(stage.path());
    const CheckRun check = RunCheck(bbs, backup, temporary, c.fault, c.user);
    EXPECT_TRUE(check.run.status.ExitedWith(kBackupUnreadable))
        << check.run.status.Describe() << check.run.errors;
    EXPECT_EQ(check.run.errors,
              "tolvanex-list: " + backup.argument + ": " + bbs.member + ": " + c.reason + "\n");
    EXPECT_EQ(check.run.output, "");
  }
}

// An archive whose directories have mode 0555, unpacked by a user other than root: the
// removal makes them writable first, and nothing is left, whether the check passes or meets a
// copy it cannot read.
TEST(CheckReadsOnlyTheBackup, RemovesAnUnpackedTreeThatTheUserMayNotChange) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the check as another user";
  for (const mode_t copy_mode : {mode_t{0444}, mode_t{0}}) {
    SCOPED_TRACE("saved copy of mode " + std::to_string(copy_mode));
    OneBaseBbs bbs;
    TempDirectory stage;
    TempDirectory temporary;
    ASSERT_EQ(chmod(temporary.path().c_str(), 0777), 0);
    StageCopy(stage, bbs, copy_mode, 0555);
    const Backup backup = ArchiveBackup(stage);
    const CheckRun check = RunCheck(bbs, backup, temporary, {}, kUnprivileged);  // empty after
    EXPECT_TRUE(check.run.status.ExitedWith(copy_mode == 0 ? kBackupUnreadable : 0))
        << check.run.status.Describe() << check.run.errors;
    if (copy_mode != 0) {
      EXPECT_TRUE(check.run.output.ends_with("\nthe backup holds every file as it is now\n"))
          << check.run.output;
    }
  }
}

}  // namespace
}  // namespace tolvanex_test
