// The preview's word for a record is what the run does with it, in cases where the two once
// parted: files that are not regular (a pipe, a device behind a link) as last-read files and as
// the BBS files, which the run must refuse without ever opening them for writing; where "->"
// stands; the hints and warnings that tell a sysop what the words alone would not; and the
// counts, which add up to the base list's records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/list_text.h"
#include "support/pty_harness.h"
#include "support/random_bbs.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

constexpr const char* kEcho = "Run this program? (Y/N): Y\n";
constexpr uid_t kUnprivileged = 65534;

std::string Describe(const pty_harness::PlainRunResult& run) {
  return run.status.Describe() + "\nstdout: " + pty_harness::Visible(run.output) +
         "\nstderr: " + run.errors;
}

// The run answered Y; a run that blocks is killed at the limit and reported as not ended.
pty_harness::PlainRunResult RunYes(const std::string& directory,
                                   std::vector<std::string> environment = {}) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input_bytes = std::string("y");
  options.limit_ms = 20000;
  options.environment = std::move(environment);
  if (!options.environment.empty()) options.command = {pty_harness::ProductBinary()};
  return pty_harness::RunPlain(options);
}

pty_harness::PlainRunResult List(const std::string& directory, std::vector<std::string> arguments,
                                 std::optional<uid_t> user = std::nullopt) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.command = {kTolvanexListBinary};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.limit_ms = 20000;
  options.user = user;
  return pty_harness::RunPlain(options);
}

std::string AfterEcho(const std::string& output) {
  const std::size_t at = output.find(kEcho);
  return at == std::string::npos ? "<no echo>" : output.substr(at + std::strlen(kEcho));
}

// A pipe or a device as a last-read file is refused before any open: the run neither blocks
// on the pipe nor opens anything but regular files for writing, and the preview said "skip".
TEST(RegularFilesOnly, PipesAndDevicesAreSkippedWithoutAnOpenForWriting) {
  if (!kPreloadEntersThePrograms) GTEST_SKIP() << "a static program loads no preload to watch it";
  TempDirectory bbs;
  WriteConfig(bbs.File("tarvix.dat"), "");
  WriteBaseList(bbs.File("mbases.dat"),
                {{"fifo", ""}, {"null", ""}, {"zero", ""}, {"general", ""}});
  ASSERT_EQ(mkfifo(bbs.File("fifo.sql").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/null", bbs.File("null.sql").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", bbs.File("zero.sql").c_str()), 0);
  WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));

  const pty_harness::PlainRunResult preview = List(bbs.path(), {"-l"});
  const std::string open_log = bbs.File("opens.log");
  const pty_harness::PlainRunResult run =
      RunYes(bbs.path(), {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_OPEN_LOG=" + open_log});

  EXPECT_TRUE(preview.status.ExitedWith(0)) << Describe(preview);
  const std::vector<std::string> lines = Lines(preview.output);
  ASSERT_EQ(lines.size(), 7u) << preview.output;
  EXPECT_EQ(lines[2], "record 1: skip fifo.sql: not a regular file");
  EXPECT_EQ(lines[3], "record 2: skip null.sql: not a regular file");
  EXPECT_EQ(lines[4], "record 3: skip zero.sql: not a regular file");
  EXPECT_EQ(lines[6],
            "1 to repair, 0 to leave as it is, 3 to skip (3 not regular files), "
            "0 to pass over");

  EXPECT_TRUE(run.status.ExitedWith(0)) << Describe(run);
  EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (Entries{"BBBB"}));
  std::ifstream opens(open_log);
  bool general_opened_for_writing = false;
  for (std::string line; std::getline(opens, line);) {
    const std::string path = line.substr(line.find(' ') + 1);
    const int flags = std::stoi(line, nullptr, 8);
    for (const char* special : {"fifo.sql", "null.sql", "zero.sql", "/dev/zero"}) {
      EXPECT_NE(path, special) << "opened at all: " << line;
    }
    if (path == "/dev/null") {
      EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << line;
    }
    if (path == "general.sql") general_opened_for_writing = (flags & O_ACCMODE) == O_RDWR;
  }
  EXPECT_TRUE(general_opened_for_writing) << "the open log missed the run's own open";
}

// A rename race over a last-read name: right after each look at it, the regular file and a
// link to /dev/null change places, as a process renaming them in turn would. Whatever the look
// saw, neither program opens the device: each opens the very regular file it looked at, or
// passes the name by as not a regular file, and the file is whole, repaired or untouched.
TEST(RegularFilesOnly, ANameSwappedForALinkToADeviceIsNeverOpenedAsTheDevice) {
  if (!PreloadEntersTheRun()) GTEST_SKIP() << "no preload enters the programs to swap the name";
  struct Case {
    const char* label;
    const char* swap_at;  // "look": after a stat and after an O_PATH open; "path": the latter
    bool run;             // else the preview
  };
  for (const Case& c :
       {Case{"run, swapped after every look", "look", true},
        Case{"run, swapped after the look that holds the file", "path", true},
        Case{"preview, swapped after every look", "look", false},
        Case{"preview, swapped after the look that holds the file", "path", false}}) {
    SCOPED_TRACE(c.label);
    TempDirectory bbs;
    const std::string root = bbs.path() + "/";
    WriteConfig(bbs.File("tarvix.dat"), root);
    WriteBaseList(bbs.File("mbases.dat"), {{"general", root, 1}});
    WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));
    ASSERT_EQ(symlink("/dev/null", bbs.File("swapped").c_str()), 0);
    const std::string targets = bbs.File("targets.log");
    const std::vector<std::string> environment = {
        "LD_PRELOAD=" + PreloadList(), "TOLVANEX_SWAP_NAME=" + bbs.File("general.sql"),
        "TOLVANEX_SWAP_WITH=" + bbs.File("swapped"), std::string("TOLVANEX_SWAP_AT=") + c.swap_at,
        "TOLVANEX_OPENED_TARGETS=" + targets};
    pty_harness::PlainRunResult result;
    if (c.run) {
      result = RunYes(bbs.path(), environment);
    } else {
      pty_harness::PlainRunOptions options;
      options.working_directory = bbs.path();
      options.command = {kTolvanexListBinary, "-l"};
      options.environment = environment;
      options.limit_ms = 20000;
      result = pty_harness::RunPlain(options);
    }

    EXPECT_TRUE(result.status.ExitedWith(0)) << Describe(result);
    std::ifstream opened(targets);
    for (std::string line; std::getline(opened, line);) {
      EXPECT_NE(line.substr(line.find(' ') + 1), "/dev/null") << "the device was opened: " << line;
    }
    // The regular file sits under one of the two names now: a run repaired it where the look
    // that holds it found it, and passed it by where that look found the link.
    struct stat status = {};
    const std::string regular =
        lstat(bbs.File("general.sql").c_str(), &status) == 0 && S_ISREG(status.st_mode)
            ? bbs.File("general.sql")
            : bbs.File("swapped");
    const bool repaired = c.run && std::string(c.swap_at) == "path";
    EXPECT_EQ(ReadEntries(regular), repaired ? Entries{"BBBB"} : (Entries{"AAAA", "BBBB"}));
  }
}

// tarvix.dat or mbases.dat that is a pipe or a link to a device: the run refuses it as it
// refuses a missing one, without blocking, and the list and the preview name the same status.
TEST(RegularFilesOnly, BbsFilesThatAreNotRegularEndRunAndListAlike) {
  struct Case {
    const char* file;
    bool fifo;  // else a link to /dev/null
    const char* refusal;
  };
  for (const Case& c : {Case{"tarvix.dat", true, "ERROR: Unable to read TARVIX.DAT\n"},
                        Case{"tarvix.dat", false, "ERROR: Unable to read TARVIX.DAT\n"},
                        Case{"mbases.dat", true, "ERROR: Unable to read MBASES.DAT\n"},
                        Case{"mbases.dat", false, "ERROR: Unable to read MBASES.DAT\n"}}) {
    SCOPED_TRACE(std::string(c.file) + (c.fifo ? " as a pipe" : " as a link to /dev/null"));
    TempDirectory bbs;
    WriteConfig(bbs.File("tarvix.dat"), "");
    WriteBaseList(bbs.File("mbases.dat"), {{"general", ""}});
    WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));
    ASSERT_EQ(unlink(bbs.File(c.file).c_str()), 0);
    if (c.fifo) {
      ASSERT_EQ(mkfifo(bbs.File(c.file).c_str(), 0666), 0);
    } else {
      ASSERT_EQ(symlink("/dev/null", bbs.File(c.file).c_str()), 0);
    }

    const pty_harness::PlainRunResult run = RunYes(bbs.path());
    const pty_harness::PlainRunResult preview = List(bbs.path(), {"-l"});
    const pty_harness::PlainRunResult list = List(bbs.path(), {});

    EXPECT_TRUE(run.status.ExitedWith(1)) << Describe(run);
    EXPECT_EQ(AfterEcho(run.output), c.refusal);
    EXPECT_TRUE(preview.status.ExitedWith(1)) << Describe(preview);
    EXPECT_EQ(preview.output, std::string("stop: ") + c.file +
                                  ": cannot be opened for reading and writing: not a regular "
                                  "file: a run would end here with status 1\n"
                                  "  a run changes no file before this stop\n");
    EXPECT_TRUE(list.status.ExitedWith(1)) << Describe(list);
    EXPECT_EQ(list.output, "");
    EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (Entries{"AAAA", "BBBB"}));
  }
}

// "-> PATH" follows a name only where a link or another spelling of the path reaches a file
// elsewhere than the name says, read from the directory the run starts in.
TEST(PreviewArrow, StandsOnlyWhereTheNameLeadsElsewhere) {
  TempDirectory bbs;
  const std::string bbs_name = bbs.path().substr(bbs.path().rfind('/') + 1);
  ASSERT_EQ(mkdir(bbs.File("msgs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(bbs.File("other").c_str(), 0755), 0);
  WriteFileBytes(bbs.File("msgs/a.sql"), EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(bbs.File("msgs/b.sql"), EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(bbs.File("msgs/c.sql"), EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(bbs.File("other/d.sql"), EntryBytes({"AAAA", "BBBB"}));
  ASSERT_EQ(symlink("../other/d.sql", bbs.File("msgs/link.sql").c_str()), 0);
  ASSERT_EQ(symlink("other", bbs.File("through").c_str()), 0);
  struct Case {
    BaseSpec base;
    bool arrow;
  };
  const Case cases[] = {
      {{"a", "msgs/"}, false},
      {{"b", "msgs/./"}, false},
      {{"c", "other/../msgs//"}, false},
      {{"a", "../" + bbs_name + "/msgs/"}, false},  // the same file again: pass over
      {{"link", "msgs/"}, true},
      {{"d", "through/"}, true},  // the same file as the link's: pass over, still elsewhere
  };
  WriteConfig(bbs.File("tarvix.dat"), "");
  std::vector<BaseSpec> bases;
  for (const Case& c : cases) bases.push_back(c.base);
  WriteBaseList(bbs.File("mbases.dat"), bases);

  const pty_harness::PlainRunResult preview = List(bbs.path(), {"-l"});

  ASSERT_TRUE(preview.status.ExitedWith(0)) << Describe(preview);
  const std::vector<std::string> lines = Lines(preview.output);
  ASSERT_EQ(lines.size(), std::size(cases) + 3) << preview.output;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = lines[i + 2];  // after the two heading lines
    EXPECT_EQ(line.find(" -> ") != std::string::npos, cases[i].arrow) << line;
    if (cases[i].arrow) {
      EXPECT_NE(line.find(" -> " + bbs.File("other/d.sql") + ": "), std::string::npos) << line;
    }
  }
}

// A user number that /etc/passwd does not list, nor any other source of user names.
uid_t UnlistedUser() {
  uid_t user = 4242;
  while (getpwuid(user) != nullptr) ++user;
  return user;
}

// The hints and warnings stand under their record and are counted at the end; the skips are
// counted by kind, and a base of another format, which gets no line, in the counts too: they
// add up to the records of the first line. Run as an ordinary user on a tree it owns, with one
// file it may not write, one owned by root that it may, and one of a user that has no name;
// owners are named where the system names them.
TEST(PreviewNotes, CaseLinksOwnersAndSkipKindsAreTold) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to two owners needs root";
  const uid_t unlisted = UnlistedUser();
  TempDirectory bbs;
  const std::string msgs = bbs.File("msgs");
  const std::string outside = bbs.File("outside");
  ASSERT_EQ(mkdir(msgs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  WriteConfig(bbs.File("tarvix.dat"), "");
  WriteBaseList(bbs.File("mbases.dat"), {{"dosfile", "msgs/"},
                                         {"danger", "msgs/"},
                                         {"locked", "msgs/"},
                                         {"echo", "msgs/", 0},
                                         {"rootown", "msgs/"},
                                         {"stranger", "msgs/"},
                                         {"general", "msgs/"}});
  WriteFileBytes(msgs + "/DOSFILE.SQL", EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(outside + "/important.cfg", EntryBytes({"AAAA", "BBBB"}));
  ASSERT_EQ(symlink("../outside/important.cfg", (msgs + "/danger.sql").c_str()), 0);
  WriteFileBytes(msgs + "/locked.sql", EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(msgs + "/rootown.sql", EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(msgs + "/stranger.sql", EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(msgs + "/general.sql", EntryBytes({"AAAA", "BBBB"}));
  for (const std::string& path :
       {bbs.path(), msgs, outside, bbs.File("tarvix.dat"), bbs.File("mbases.dat"),
        msgs + "/DOSFILE.SQL", outside + "/important.cfg", msgs + "/locked.sql",
        msgs + "/general.sql", msgs + "/danger.sql"}) {
    ASSERT_EQ(lchown(path.c_str(), kUnprivileged, kUnprivileged), 0) << path;
  }
  ASSERT_EQ(chmod((msgs + "/locked.sql").c_str(), 0444), 0);
  ASSERT_EQ(chmod((msgs + "/rootown.sql").c_str(), 0666), 0);  // root's, writable by all
  ASSERT_EQ(chown((msgs + "/stranger.sql").c_str(), unlisted, unlisted), 0);
  ASSERT_EQ(chmod((msgs + "/stranger.sql").c_str(), 0666), 0);

  const pty_harness::PlainRunResult preview = List(bbs.path(), {"-l"}, kUnprivileged);

  ASSERT_TRUE(preview.status.ExitedWith(0)) << Describe(preview);
  EXPECT_EQ(preview.output,
            "base list mbases.dat: 7 records\n"
            "BBS directory " +
                bbs.path() +
                ": relative names are read from there\n"
                "record 1: skip msgs/dosfile.sql: missing\n"
                "  hint: msgs/DOSFILE.SQL is there: names are case-sensitive\n"
                "record 2: repair msgs/danger.sql -> " +
                outside +
                "/important.cfg: "
                "2 slots before, 1 slot after\n"
                "  warning: reached through a link, and not named .sql\n"
                "record 3: skip msgs/locked.sql: not readable and writable by this user\n"
                "record 5: repair msgs/rootown.sql: 2 slots before, 1 slot after\n"
                "  warning: owned by user root, not by the base list's owner (user nobody)\n"
                "record 6: repair msgs/stranger.sql: 2 slots before, 1 slot after\n"
                "  warning: owned by user " +
                std::to_string(unlisted) +
                ", not by the base "
                "list's owner (user nobody)\n"
                "record 7: repair msgs/general.sql: 2 slots before, 1 slot after\n"
                "4 to repair, 0 to leave as it is, 2 to skip (1 missing, 1 not ours), "
                "0 to pass over, 1 not in the Squish format; 3 warnings, 1 hint\n");
}

// Root passes every check of the rights, so its run repairs what a run as the BBS's owner
// would skip: the preview warns root off a base list that another user owns, and says as whom
// to run instead. Root on its own list, and an ordinary user on any, hear nothing of it.
TEST(PreviewNotes, RootIsToldToRunAsTheOwnerOfTheBaseList) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root and as another user, which needs root";
  const uid_t unlisted = UnlistedUser();
  const auto warning = [](const std::string& user) {
    return "  warning: run as root, while the base list belongs to user " + user +
           ": root may rewrite every file, so a run as root repairs files that a run as user " +
           user + " would skip; run tolvanex-list and tolvanex as user " + user + "\n";
  };
  struct Case {
    const char* who;
    std::optional<uid_t> runner;  // unset: root
    uid_t list_owner;
    std::string warning;
  };
  const Case cases[] = {
      {"root, the list nobody's", std::nullopt, kUnprivileged, warning("nobody")},
      {"root, the list of a user without a name", std::nullopt, unlisted,
       warning(std::to_string(unlisted))},
      {"root, the list root's", std::nullopt, 0, ""},
      {"nobody, the list root's", kUnprivileged, 0, ""},
      {"nobody, the list nobody's", kUnprivileged, kUnprivileged, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    TempDirectory bbs;
    ASSERT_EQ(chmod(bbs.path().c_str(), 0755), 0);
    WriteConfig(bbs.File("tarvix.dat"), "");
    WriteBaseList(bbs.File("mbases.dat"), {{"general", ""}});
    for (const char* name : {"tarvix.dat", "mbases.dat"}) {
      ASSERT_EQ(chown(bbs.File(name).c_str(), c.list_owner, c.list_owner), 0);
      ASSERT_EQ(chmod(bbs.File(name).c_str(), 0666), 0);  // for either to open them
    }

    const pty_harness::PlainRunResult preview = List(bbs.path(), {"-l"}, c.runner);

    ASSERT_TRUE(preview.status.ExitedWith(0)) << Describe(preview);
    EXPECT_EQ(preview.output,
              "base list mbases.dat: 1 record\n"
              "BBS directory " +
                  bbs.path() + ": relative names are read from there\n" + c.warning +
                  "record 1: skip general.sql: missing\n"
                  "0 to repair, 0 to leave as it is, 1 to skip (1 missing), 0 to pass over" +
                  (c.warning.empty() ? "" : "; 1 warning, 0 hints") + "\n");
  }
}

// Each user is looked up in /etc/passwd once per run of the preview, however often a warning
// names it: root's warning names the base list's owner three times, and each file of another
// owner names that owner and the list's again. A user that the file does not list is looked up
// once too.
TEST(PreviewNotes, EachUserIsLookedUpOncePerRun) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  if (!PreloadEntersTheRun()) GTEST_SKIP() << "no preload enters the list to watch its opens";
  const uid_t unlisted = UnlistedUser();
  TempDirectory bbs;
  ASSERT_EQ(chmod(bbs.path().c_str(), 0755), 0);
  WriteConfig(bbs.File("tarvix.dat"), "");
  WriteBaseList(bbs.File("mbases.dat"), {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}});
  for (const char* name : {"tarvix.dat", "mbases.dat"}) {
    ASSERT_EQ(chown(bbs.File(name).c_str(), kUnprivileged, kUnprivileged), 0);
  }
  for (const char* name : {"a.sql", "b.sql", "c.sql", "d.sql"}) {
    WriteFileBytes(bbs.File(name), EntryBytes({"AAAA", "BBBB"}));
  }
  for (const char* name : {"c.sql", "d.sql"}) {
    ASSERT_EQ(chown(bbs.File(name).c_str(), unlisted, unlisted), 0);
  }
  TempDirectory logs;
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.command = {kTolvanexListBinary, "-l"};
  options.environment = {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_OPEN_LOG=" + logs.File("opens")};
  const pty_harness::PlainRunResult preview = pty_harness::RunPlain(options);

  ASSERT_TRUE(preview.status.ExitedWith(0)) << Describe(preview);
  const std::string root_file =
      "  warning: owned by user root, not by the base list's owner "
      "(user nobody)\n";
  const std::string unlisted_file = "  warning: owned by user " + std::to_string(unlisted) +
                                    ", not by the base list's owner (user nobody)\n";
  EXPECT_NE(
      preview.output.find("record 2: repair b.sql: 2 slots before, 1 slot after\n" + root_file),
      std::string::npos)
      << preview.output;
  EXPECT_NE(
      preview.output.find("record 4: repair d.sql: 2 slots before, 1 slot after\n" + unlisted_file),
      std::string::npos)
      << preview.output;
  std::ifstream log(logs.File("opens"));
  int reads = 0;
  for (std::string line; std::getline(log, line);) {
    // A look by O_PATH opens nothing: the read is the open that follows it.
    const bool look = (std::stoi(line, nullptr, 8) & O_PATH) != 0;
    if (line.ends_with(" /etc/passwd") && !look) ++reads;
  }
  EXPECT_EQ(reads, 3) << "nobody, root and user " << unlisted << ", once each";
}

// The number in front of `words` in the preview's last line; -1 where they do not stand there.
long CountOf(const std::string& line, const std::string& words) {
  const std::size_t at = line.find(" " + words);
  if (at == std::string::npos) return -1;
  const std::size_t start = line.find_last_not_of("0123456789", at - 1) + 1;
  return std::stol(line.substr(start, at - start));
}

// Every record of the base list is counted once on the last line, in its one kind: repeated
// records, links, bases of another format and stray bytes after the last record among them.
TEST(PreviewCounts, AddUpToTheRecordsOfTheFirstLineOnRandomTrees) {
  int trees_with_other_formats = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDirectory bbs;
    TempDirectory elsewhere;
    MakeRandomBbs(seed, bbs.path(), elsewhere.path());
    const Bytes list = ReadFileBytes(bbs.File("mbases.dat"));
    const long records = static_cast<long>(list.size() / 290);
    long other_formats = 0;
    for (long record = 0; record < records; ++record) {
      if (list[static_cast<std::size_t>(record) * 290 + 107] == 0) ++other_formats;
    }
    if (other_formats != 0) ++trees_with_other_formats;

    const pty_harness::PlainRunResult preview = List(bbs.path(), {"-l"});

    ASSERT_TRUE(preview.status.ExitedWith(0)) << Describe(preview);
    const std::vector<std::string> lines = Lines(preview.output);
    ASSERT_GE(lines.size(), 3u) << preview.output;
    // The list's name is relative or absolute, as DataPath is.
    const std::string& heading = lines.front();
    const std::string counted =
        ": " + std::to_string(records) + (records == 1 ? " record" : " records");
    const std::size_t at = heading.find(counted);
    EXPECT_TRUE(heading.starts_with("base list ") && at != std::string::npos &&
                (at + counted.size() == heading.size() || heading[at + counted.size()] == ' '))
        << heading;
    const std::string& totals = lines.back();
    const long counts[] = {CountOf(totals, "to repair"), CountOf(totals, "to leave as it is"),
                           CountOf(totals, "to skip"), CountOf(totals, "to pass over")};
    long sum = 0;
    for (const long count : counts) {
      EXPECT_GE(count, 0) << totals;
      sum += count;
    }
    EXPECT_EQ(CountOf(totals, "not in the Squish format"), other_formats == 0 ? -1 : other_formats)
        << totals;
    EXPECT_EQ(sum + other_formats, records) << preview.output;
  }
  EXPECT_GT(trees_with_other_formats, 0) << "no tree held a base of another format";
}

}  // namespace
}  // namespace tolvanex_test
