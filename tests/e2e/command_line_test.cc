// The command lines of tolvanex and tolvanex-list: --help, --version, a BBS-DIR, combined
// short options, long options by a prefix and with "=", and what they refuse. For tolvanex,
// everything but a BBS-DIR that can be entered ends before the screen, with nothing opened,
// even with a "y" waiting on standard input; for tolvanex-list, everything refused ends before
// the BBS is read. --help fits a terminal of 80 columns.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/file_events.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

// Only a test run by root can start a program as this user, so the one case that names it is
// skipped for anyone else.
constexpr uid_t kUnprivileged = 65534;
// Compared to the letter at the end of standard error in the cases of status 2, so a change to the
// program's usage line must be made here too. The first line of --help is the same text without
// the leading "tolvanex: ".
const std::string kUsage = "tolvanex: usage: tolvanex [--backup FILE] [BBS-DIR]\n";

// A BBS of one Squish base with the run directory as its data directory.
Bytes MakeBbs(const std::string& directory) {
  WriteConfig(directory + "/tarvix.dat", directory + "/");
  WriteBaseList(directory + "/mbases.dat", {{"general", directory + "/", 1}});
  // A repair shows in these bytes: it drops the first entry, so AAAA BBBB CCCC becomes BBBB CCCC.
  // A file still equal to the returned bytes has therefore not been repaired.
  const Bytes entries = EntryBytes({"AAAA", "BBBB", "CCCC"});
  WriteFileBytes(directory + "/general.sql", entries);
  return entries;
}

// The arguments go after whatever ProductCommand() gives, so the plain runs and the terminal runs
// of a case share one command line.
std::vector<std::string> Product(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = pty_harness::ProductCommand();
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// One row of the tables for tolvanex and tolvanex-list. The rows are aggregate initialisers, so
// the order of the fields matters, and `user` comes last with a default so that a row may leave it
// out. Both tests read arguments[0] without a check: a row needs at least one argument, even if it
// is empty.
struct Case {
  const char* what;
  std::vector<std::string> arguments;  // "@" stands for the BBS directory's path
  // In the tables, 0 is for help and version, 1 for a BBS-DIR that cannot be entered, 2 for a
  // refused command line (the usage text follows the message) and 11 for a backup that is not
  // there.
  int status;
  std::string output;                        // standard output, or its first line for --help
  std::string errors;                        // "@" as above
  std::optional<uid_t> user = std::nullopt;  // run as this user (plain streams only)
};

// `text` is a copy that is changed in place: "@/missing" with /tmp/x gives "/tmp/x/missing". Each
// search starts again at the front, so `bbs` itself must hold no '@', or the loop would keep
// finding the one it had just put in.
std::string WithBbs(std::string text, const std::string& bbs) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, bbs);
  return text;
}

// What a run says of a BBS-DIR it cannot enter: the directory, the cause, and what to do.
std::string Unenterable(const std::string& directory, const std::string& cause,
                        const std::string& remedy) {
  // The full stop after `cause` is added here, while `remedy` brings its own. The arguments may
  // still hold "@": the test expands the finished text in one go when it compares it.
  return "tolvanex: The run stopped on BBS-DIR " + directory + ": " + cause +
         ".\ntolvanex: Nothing was changed: every last-read file is as it was.\ntolvanex: " +
         remedy + "\n";
}

// The remedy where BBS-DIR is missing or is not a directory. A directory that exists but is closed
// to this user gets other advice, since naming it again would not help.
const std::string kNameTheDirectory =
    "Name the directory that holds tarvix.dat: tolvanex BBS-DIR, or run tolvanex in it.";

// Each case runs on plain streams and then, unless it needs another user, on a terminal. One watch
// covers both runs, and the bytes of the three BBS files are compared after them.
TEST(CommandLine, EndsBeforeTheScreenWithNothingOpened) {
  // A BBS-DIR given as an absolute path is named alone in the message, a relative one with the
  // directory it was looked up in: "--help" after "--" is reported as "--help in @". For --help
  // the output field holds the first line alone; for the other rows it is the whole of standard
  // output.
  const Case cases[] = {
      {"help", {"--help"}, 0, "usage: tolvanex [--backup FILE] [BBS-DIR]\n", ""},
      {"version", {"--version"}, 0, "tolvanex " TOLVANEX_VERSION "\n", ""},
      {"missing BBS-DIR",
       {"@/missing"},
       1,
       "",
       Unenterable("@/missing", "no such directory (file not found, error 2)", kNameTheDirectory)},
      {"BBS-DIR a file",
       {"@/tarvix.dat"},
       1,
       "",
       Unenterable("@/tarvix.dat",
                   "not a directory: give the directory that holds tarvix.dat (path not found, "
                   "error 3)",
                   kNameTheDirectory)},
      {"BBS-DIR the user may not enter",
       {"@/private"},
       1,
       "",
       Unenterable("@/private", "this user may not enter it (access denied, error 5)",
                   "Run tolvanex as the user that owns the BBS files, or let this user enter the "
                   "directory."),
       kUnprivileged},
      {"unknown option", {"-x"}, 2, "", "tolvanex: unknown option: -x\n" + kUsage},
      {"unknown long option", {"--yes"}, 2, "", "tolvanex: unknown option: --yes\n" + kUsage},
      {"version by a prefix", {"--vers"}, 0, "tolvanex " TOLVANEX_VERSION "\n", ""},
      {"short options combined", {"-xy"}, 2, "", "tolvanex: unknown option: -x\n" + kUsage},
      {"an argument to an option that takes none",
       {"--help=all"},
       2,
       "",
       "tolvanex: option takes no argument: --help=all\n" + kUsage},
      {"options end at BBS-DIR",
       {"@", "--help"},
       2,
       "",
       "tolvanex: more than one BBS-DIR: --help\n" + kUsage},
      {"help after an unknown option",
       {"-h", "--help"},
       2,
       "",
       "tolvanex: unknown option: -h\n" + kUsage},
      {"two operands", {"@", "@"}, 2, "", "tolvanex: more than one BBS-DIR: @\n" + kUsage},
      {"--backup without FILE", {"--backup"}, 2, "", "tolvanex: no FILE after --backup\n" + kUsage},
      {"--backup twice",
       {"--backup", "a", "--backup=b"},
       2,
       "",
       "tolvanex: more than one --backup: b\n" + kUsage},
      {"--backup with an empty FILE",
       {"--backup="},
       2,
       "",
       "tolvanex: an empty FILE after --backup\n" + kUsage},
      {"-- ends the options",
       {"--", "--help"},
       1,
       "",
       Unenterable("--help in @", "no such directory (file not found, error 2)",
                   kNameTheDirectory)},
  };
  // One BBS serves all the cases, which is sound because none of them may change it. A case that
  // did would also make the later comparisons fail.
  TempDirectory bbs;
  // The other user has to pass through this directory to reach "private" in it; otherwise the
  // refusal would not be about "private" at all.
  ASSERT_EQ(chmod(bbs.path().c_str(), 0755), 0) << std::strerror(errno);  // for user 65534
  const Bytes entries = MakeBbs(bbs.path());
  // Mode 0700 shuts out everyone but the owner, here the user running the tests. Root could enter
  // it regardless of the mode, which is why the case must run as someone else.
  ASSERT_EQ(mkdir(bbs.File("private").c_str(), 0700), 0) << std::strerror(errno);
  // These copies are read before the first watch is set, so the test's own reads raise no events.
  const Bytes config = ReadFileBytes(bbs.File("tarvix.dat"));
  const Bytes base_list = ReadFileBytes(bbs.File("mbases.dat"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A message and `continue` rather than GTEST_SKIP, which would return from the test and drop
    // the cases that follow.
    if (c.user && geteuid() != 0) {
      std::printf("skipped \"%s\": only root can run the program as another user\n", c.what);
      continue;
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
      arguments.push_back(WithBbs(argument, bbs.path()));
    // A new watch for each case, set once the files are in place, so that it reports the runs
    // alone. Looking up a file's type raises none of these events, so the program may still find
    // out that @/tarvix.dat is not a directory.
    FileEvents events(bbs.path(), IN_OPEN | IN_ACCESS | IN_MODIFY);

    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    // The "y" would answer the question whether to run the program. A case that wrongly went on
    // would thus repair general.sql instead of stopping at end of input, and the comparison of
    // bytes would catch it.
    options.input_bytes = "y";
    options.command = Product(arguments);
    options.user = c.user;
    const pty_harness::PlainRunResult plain = pty_harness::RunPlain(options);
    EXPECT_TRUE(plain.status.ExitedWith(c.status)) << plain.status.Describe() << plain.errors;
    // Help is checked by its first line and by one line of its option list, so its wording may
    // change without touching this test. "--help=all" is not equal to "--help" and is compared in
    // full like the rest.
    if (c.arguments[0] == "--help" && c.status == 0) {
      EXPECT_TRUE(plain.output.starts_with(c.output)) << plain.output;
      EXPECT_NE(plain.output.find("\n  --version"), std::string::npos) << plain.output;
    } else {
      EXPECT_EQ(plain.output, c.output);
    }
    EXPECT_EQ(plain.errors, WithBbs(c.errors, bbs.path()));

    // On a terminal: no screen drawn, no cursor query, no key waited for.
    if (!c.user) {
      pty_harness::PtyRun terminal(bbs.path(), {25, 80});
      ASSERT_TRUE(terminal.Start(Product(arguments)));
      // Nothing is sent to the terminal before this wait, so a program that wanted a key or an
      // answer to a cursor query would not end by itself.
      const pty_harness::ExitStatus status = terminal.WaitForExit();
      EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe() << terminal.Transcript();
      // Terminal control sequences begin with the escape character, so its absence rules out both
      // drawing and a cursor query.
      EXPECT_EQ(terminal.Output().find('\x1b'), std::string::npos) << terminal.Transcript();
      // Without this, a run that printed nothing would pass the check above. The exact text was
      // already compared on the plain streams, where output and errors come apart.
      EXPECT_NE(terminal.Output(), "");
    }

    // The events are taken before the files are read back below: those reads are opens as well and
    // would be reported as the program's.
    EXPECT_EQ(events.Take(), "") << "files in the BBS directory were opened";
    EXPECT_EQ(ReadFileBytes(bbs.File("general.sql")), entries);
    EXPECT_EQ(ReadFileBytes(bbs.File("tarvix.dat")), config);
    EXPECT_EQ(ReadFileBytes(bbs.File("mbases.dat")), base_list);
  }
}

// tolvanex BBS-DIR repairs the BBS named, as `cd BBS-DIR && tolvanex` would, and not the one in
// the directory it was started from.
TEST(CommandLine, RepairsTheBbsInTheDirectoryNamed) {
  struct DirectoryCase {
    const char* what;
    std::vector<std::string> arguments;  // "@" stands for the named BBS's path
  };
  const DirectoryCase cases[] = {
      {"absolute", {"@"}},
      {"relative, after --", {"--", "-other"}},
  };
  // Both directories are made anew for each case, because a run that succeeds changes the named
  // BBS.
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory here;
    const Bytes entries = MakeBbs(here.path());
    // The name starts with '-', so as a relative argument it is taken for options unless "--"
    // comes first. The absolute path starts with '/' and needs no "--". The directory lies inside
    // `here`, where the run starts, so the relative name resolves to it.
    const std::string named = here.File("-other");
    ASSERT_EQ(mkdir(named.c_str(), 0755), 0) << std::strerror(errno);
    // Same contents as the BBS in `here`, so the two differ after the run only by which of them
    // was repaired.
    MakeBbs(named);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(WithBbs(argument, named));

    pty_harness::PtyRun run(here.path(), {25, 80});
    ASSERT_TRUE(run.Start(Product(arguments)));
    // The steps follow the program's own order: it asks for the cursor position, then puts its
    // question, then reads a key. The prompt is awaited before the "y" is sent.
    ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
    ASSERT_TRUE(run.WaitFor("Run this program? (Y/N): ")) << run.Transcript();
    run.Send("y");
    const pty_harness::ExitStatus status = run.WaitForExit();

    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
    EXPECT_TRUE(run.Output().ends_with("* Processing last read pointers ...\r\n"))
        << run.Transcript();
    // AAAA is gone from the named BBS, while the one in the starting directory still has all three
    // entries. Checking both tells a repair of the right BBS from a repair of the wrong one or of
    // both.
    EXPECT_EQ(ReadEntries(named + "/general.sql"), (std::vector<std::string>{"BBBB", "CCCC"}));
    EXPECT_EQ(ReadFileBytes(here.File("general.sql")), entries);
  }
}

// Only the first line carries the program's name; the others are indented to stand under it. The
// text is compared to the letter after each refusal with status 2.
const std::string kListUsage =
    "tolvanex-list: usage: tolvanex-list [-0] [BBS-DIR]\n"
    "       tolvanex-list -l [BBS-DIR]\n"
    "       tolvanex-list --backup FILE [BBS-DIR]\n"
    "       tolvanex-list --check BACKUP [BBS-DIR]\n"
    "       tolvanex-list --restore FILE [-n] [--force] [BBS-DIR]\n";

// In a case of the list's: "@" is the BBS directory, "%" an archive that is not there and "&"
// another, both outside the BBS.
std::string WithPaths(std::string text, const std::string& bbs, const std::string& elsewhere) {
  // "@" is replaced first, then "%", then "&", each loop searching the text from its front. So
  // `bbs` must hold none of the three marks, and `elsewhere` neither "%" nor "&". For example,
  // "--check=%" becomes "--check=" followed by `elsewhere` and "/missing.tar.gz".
  text = WithBbs(std::move(text), bbs);
  for (std::size_t at; (at = text.find('%')) != std::string::npos;) {
    text.replace(at, 1, elsewhere + "/missing.tar.gz");
  }
  for (std::size_t at; (at = text.find('&')) != std::string::npos;) {
    text.replace(at, 1, elsewhere + "/new.tar.gz");
  }
  return text;
}

TEST(ListCommandLine, EndsBeforeTheBbsIsReadWithNothingOpened) {
  // Shared by the --check and --restore rows that get past the options: both report a missing
  // backup in the same words, without the usage text. The "%" is expanded when the errors are
  // compared.
  const std::string missing = "tolvanex-list: %: file not found (error 2)\n";
  // "&" is a name at which --backup could really make an archive. A refusal that came too late
  // would leave new.tar.gz behind, and the check for an empty directory would find it. Rows such
  // as "-0l" and "-l0" expect one message, whichever option comes first.
  const Case cases[] = {
      {"help", {"--help"}, 0, "usage: tolvanex-list [-0] [BBS-DIR]\n", ""},
      {"version", {"--version"}, 0, "tolvanex-list " TOLVANEX_VERSION "\n", ""},
      {"version by a prefix", {"--vers"}, 0, "tolvanex-list " TOLVANEX_VERSION "\n", ""},
      {"-0 and -l combined",
       {"-0l"},
       2,
       "",
       "tolvanex-list: -0 and -l do not go together\n" + kListUsage},
      {"-l and -0 combined",
       {"-l0"},
       2,
       "",
       "tolvanex-list: -0 and -l do not go together\n" + kListUsage},
      {"an unknown option among short ones",
       {"-0x"},
       2,
       "",
       "tolvanex-list: unknown option: -x\n" + kListUsage},
      {"unknown long option",
       {"--all"},
       2,
       "",
       "tolvanex-list: unknown option: --all\n" + kListUsage},
      {"an argument to an option that takes none",
       {"--version=2"},
       2,
       "",
       "tolvanex-list: option takes no argument: --version=2\n" + kListUsage},
      {"an argument to --help by a prefix",
       {"--hel=x"},
       2,
       "",
       "tolvanex-list: option takes no argument: --hel=x\n" + kListUsage},
      {"--check without its BACKUP",
       {"--check"},
       2,
       "",
       "tolvanex-list: --check needs a BACKUP\n" + kListUsage},
      {"--backup without its FILE",
       {"--backup"},
       2,
       "",
       "tolvanex-list: --backup needs a FILE\n" + kListUsage},
      // No file has an empty name: refused before anything is made.
      {"--backup with an empty FILE",
       {"--backup="},
       2,
       "",
       "tolvanex-list: --backup needs a FILE\n" + kListUsage},
      {"--check with an empty BACKUP",
       {"--check", ""},
       2,
       "",
       "tolvanex-list: --check needs a BACKUP\n" + kListUsage},
      {"--check twice",
       {"--check=%", "--check", "&"},
       2,
       "",
       "tolvanex-list: more than one --check: &\n" + kListUsage},
      {"--backup twice",
       {"--backup", "&", "--backup=%"},
       2,
       "",
       "tolvanex-list: more than one --backup: %\n" + kListUsage},
      {"--check with --backup",
       {"--check", "%", "--backup", "&"},
       2,
       "",
       "tolvanex-list: --check and --backup do not go together\n" + kListUsage},
      {"--backup with -l",
       {"--backup=&", "-l"},
       2,
       "",
       "tolvanex-list: --backup goes with neither -0 nor -l\n" + kListUsage},
      {"--backup with -0",
       {"-0", "--backup", "&"},
       2,
       "",
       "tolvanex-list: --backup goes with neither -0 nor -l\n" + kListUsage},
      {"--check with -l",
       {"-l", "--check=%"},
       2,
       "",
       "tolvanex-list: --check goes with neither -0 nor -l\n" + kListUsage},
      {"--restore without its FILE",
       {"--restore"},
       2,
       "",
       "tolvanex-list: --restore needs a FILE\n" + kListUsage},
      {"--restore twice",
       {"--restore=%", "--restore", "&"},
       2,
       "",
       "tolvanex-list: more than one --restore: &\n" + kListUsage},
      {"--restore with --check",
       {"--restore", "%", "--check", "&"},
       2,
       "",
       "tolvanex-list: --restore goes with none of --check, --backup, -0 and -l\n" + kListUsage},
      {"--restore with --backup",
       {"--backup=&", "--restore=%"},
       2,
       "",
       "tolvanex-list: --restore goes with none of --check, --backup, -0 and -l\n" + kListUsage},
      {"--restore with -l",
       {"-l", "--restore=%"},
       2,
       "",
       "tolvanex-list: --restore goes with none of --check, --backup, -0 and -l\n" + kListUsage},
      {"--restore with -0",
       {"--restore=%", "-0n"},
       2,
       "",
       "tolvanex-list: --restore goes with none of --check, --backup, -0 and -l\n" + kListUsage},
      {"-n without --restore",
       {"-n"},
       2,
       "",
       "tolvanex-list: -n (--dry-run) goes with --restore alone\n" + kListUsage},
      {"--dry-run with --check",
       {"--dry-run", "--check=%"},
       2,
       "",
       "tolvanex-list: -n (--dry-run) goes with --restore alone\n" + kListUsage},
      {"--force without --restore",
       {"--force", "@"},
       2,
       "",
       "tolvanex-list: --force goes with --restore alone\n" + kListUsage},
      {"options end at BBS-DIR",
       {"@", "-l"},
       2,
       "",
       "tolvanex-list: more than one BBS-DIR: -l\n" + kListUsage},
      {"two operands", {"@", "@"}, 2, "", "tolvanex-list: more than one BBS-DIR: @\n" + kListUsage},
      {"-- ends the options",
       {"--", "-l"},
       1,
       "",
       "tolvanex-list: BBS-DIR -l: no such directory (file not found, error 2)\n"},
      {"BBS-DIR a file",
       {"@/tarvix.dat"},
       1,
       "",
       "tolvanex-list: BBS-DIR @/tarvix.dat: not a directory: give the directory that holds "
       "tarvix.dat (path not found, error 3)\n"},
      // The backup named in each way the options allow, and read first: not there, 11.
      {"--check BACKUP", {"--check", "%"}, 11, "", missing},
      {"--check=BACKUP", {"--check=%", "@"}, 11, "", missing},
      {"--check by a prefix", {"--chec", "%"}, 11, "", missing},
      {"--restore FILE", {"--restore", "%", "@"}, 11, "", missing},
      {"--restore=FILE -n --force", {"--restore=%", "-n", "--force"}, 11, "", missing},
      {"--dry-run --rest FILE", {"--dry-run", "--rest", "%"}, 11, "", missing},
  };
  TempDirectory bbs;
  // Holds the archive names and is also the program's TMPDIR, so one check for emptiness covers an
  // archive made by mistake and a temporary file left over.
  TempDirectory elsewhere;
  const Bytes entries = MakeBbs(bbs.path());
  const Bytes config = ReadFileBytes(bbs.File("tarvix.dat"));
  const Bytes base_list = ReadFileBytes(bbs.File("mbases.dat"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {kTolvanexListBinary};
    for (const std::string& argument : c.arguments) {
      command.push_back(WithPaths(argument, bbs.path(), elsewhere.path()));
    }
    // Only the BBS is watched. The rows with status 11 must therefore fail on the backup before
    // tarvix.dat or mbases.dat is opened.
    FileEvents events(bbs.path(), IN_OPEN | IN_ACCESS | IN_MODIFY);
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.command = command;
    options.environment = {"TMPDIR=" + elsewhere.path()};
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(c.status)) << run.status.Describe() << run.errors;
    if (c.arguments[0] == "--help") {
      EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
      // With the newlines on both sides these match a whole line of the option list, not the usage
      // lines, which hold the same words.
      EXPECT_NE(run.output.find("\n  --backup FILE\n"), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("\n  --restore FILE\n"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, c.output);
    }
    EXPECT_EQ(run.errors, WithPaths(c.errors, bbs.path(), elsewhere.path()));
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    // Taken before the files are read back, since the test's own reads would count as opens.
    EXPECT_EQ(events.Take(), "") << "files in the BBS directory were opened";
    // Checked after each case, while the directory is shared by all of them, so the first failure
    // shown belongs to the case that made something.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "something was made";
    EXPECT_EQ(ReadFileBytes(bbs.File("general.sql")), entries);
    EXPECT_EQ(ReadFileBytes(bbs.File("tarvix.dat")), config);
    EXPECT_EQ(ReadFileBytes(bbs.File("mbases.dat")), base_list);
  }
}

// --backup may be shortened as every long option may, with its FILE as the next word or after
// "=": each form makes the backup in the FILE named, and no other.
TEST(ListCommandLine, BackupByAPrefixMakesTheBackupInItsFile) {
  const std::vector<std::string> forms[] = {{"--back", "&"}, {"--backu=&"}, {"--b", "&"}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form[0]);
    TempDirectory bbs;
    TempDirectory elsewhere;
    // The empty directories here and in the base list differ from MakeBbs, which writes absolute
    // paths: the .sql files are found in the working directory, which is why the run must start in
    // the BBS.
    WriteConfig(bbs.File("tarvix.dat"), "");
    WriteBaseList(bbs.File("mbases.dat"), {{"general", ""}, {"local", ""}});
    WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));
    WriteFileBytes(bbs.File("local.sql"), EntryBytes({"CCCC", "DDDD"}));
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.command = {kTolvanexListBinary};
    for (const std::string& argument : form) {
      options.command.push_back(WithPaths(argument, bbs.path(), elsewhere.path()));
    }
    options.environment = {"TMPDIR=" + elsewhere.path()};
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    const std::string archive = elsewhere.File("new.tar.gz");
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    // Two of the four files in the BBS are counted: general.sql and local.sql, one for each base,
    // but not tarvix.dat or mbases.dat.
    EXPECT_EQ(run.output, "saved 2 files in " + archive + "\n");
    EXPECT_EQ(run.errors, "");
    // Listing the whole directory shows that no other file was made, neither an archive under a
    // mistaken name nor anything left in TMPDIR, which is the same directory. With one name
    // expected, the order of the listing does not matter.
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path())) {
      made.push_back(entry.path().filename());
    }
    EXPECT_EQ(made, std::vector<std::string>{"new.tar.gz"});
  }
}

// tolvanex --help names the whole safe routine, one backup throughout, and where the reference
// is; tolvanex-list --help names the undo.
TEST(CommandLine, HelpNamesTheSafeRoutine) {
  // Each text starts with a newline and, but for the man page's line, two spaces: it must open a
  // line of the help, so a mention in the middle of a sentence does not count.
  const struct {
    const char* program;
    std::vector<std::string> lines;
  } cases[] = {
      {kTolvanexBinary,
       {"\n  tolvanex-list -l ", "\n  tolvanex --backup sql-backup.tar.gz ",
        "\n  tolvanex-list --check sql-backup.tar.gz ",
        "\n  tolvanex-list --restore sql-backup.tar.gz ", "\nSee man tolvanex"}},
      {kTolvanexListBinary,
       {"\n  --restore FILE\n", "\n  tolvanex-list --restore sql-backup.tar.gz\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    pty_harness::PlainRunOptions options;
    options.command = {c.program, "--help"};
    const pty_harness::PlainRunResult help = pty_harness::RunPlain(options);
    ASSERT_TRUE(help.status.ExitedWith(0)) << help.status.Describe() << help.errors;
    for (const std::string& line : c.lines) {
      // EXPECT rather than ASSERT, so that one run reports each line that is lacking.
      EXPECT_NE(help.output.find(line), std::string::npos) << "lacks \"" << line << "\"";
    }
  }
}

// The same for the run against a backup: each form makes the backup in its FILE, then repairs.
TEST(CommandLine, BackupByAPrefixIsTheRunAgainstThatBackup) {
  const std::vector<std::string> forms[] = {{"--back", "&"}, {"--backu=&"}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form[0]);
    TempDirectory bbs;
    TempDirectory elsewhere;
    WriteConfig(bbs.File("tarvix.dat"), "");
    WriteBaseList(bbs.File("mbases.dat"), {{"general", ""}});
    WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));
    std::vector<std::string> arguments;
    for (const std::string& argument : form) {
      arguments.push_back(WithPaths(argument, bbs.path(), elsewhere.path()));
    }
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    // Here the "y" is meant to be read: it lets the run go on from the backup to the repair.
    options.input_bytes = "y";
    options.command = Product(arguments);
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    // Searched for rather than compared, as standard error may hold more than this line. The
    // archive's full path in it shows that the FILE given with the shortened option was the one
    // used.
    EXPECT_NE(run.errors.find("tolvanex: against " + elsewhere.File("new.tar.gz") +
                              " (made by this run): 1 file repaired"),
              std::string::npos)
        << run.errors;
    // Of AAAA and BBBB the repair leaves BBBB, so the run did not stop once the backup was made.
    EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (std::vector<std::string>{"BBBB"}));
    // The archive must outlast the repair, under the name given and with nothing beside it.
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path())) {
      made.push_back(entry.path().filename());
    }
    EXPECT_EQ(made, std::vector<std::string>{"new.tar.gz"});
  }
}

// Every line of --help, of both programs, fits a terminal of 80 columns.
TEST(CommandLine, HelpFitsEightyColumns) {
  for (const char* program : {kTolvanexBinary, kTolvanexListBinary}) {
    SCOPED_TRACE(program);
    pty_harness::PlainRunOptions options;
    options.command = {program, "--help"};
    const pty_harness::PlainRunResult help = pty_harness::RunPlain(options);
    ASSERT_TRUE(help.status.ExitedWith(0)) << help.status.Describe() << help.errors;
    std::istringstream lines(help.output);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      // getline has removed the newline, so a line of exactly 80 characters passes. The size is in
      // bytes, which for plain ASCII text equals the columns.
      EXPECT_LE(line.size(), 80u) << line;
    }
    // Empty output would pass the loop without one comparison; this makes sure there were lines to
    // measure.
    EXPECT_GT(count, 5);
  }
}

}  // namespace
}  // namespace tolvanex_test
