// The command line of tolvanex: --help, --version, a BBS-DIR, and what it refuses. Everything
// but a BBS-DIR that can be entered ends before the screen, with nothing opened, even with a
// "y" waiting on standard input.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/file_events.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

constexpr uid_t kUnprivileged = 65534;
const std::string kUsage = "tolvanex: usage: tolvanex [BBS-DIR]\n";

// A BBS of one Squish base with the run directory as its data directory.
Bytes MakeBbs(const std::string& directory) {
  WriteConfig(directory + "/tarvix.dat", directory + "/");
  WriteBaseList(directory + "/mbases.dat", {{"general", directory + "/", 1}});
  const Bytes entries = EntryBytes({"AAAA", "BBBB", "CCCC"});
  WriteFileBytes(directory + "/general.sql", entries);
  return entries;
}

std::vector<std::string> Product(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = pty_harness::ProductCommand();
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

struct Case {
  const char* what;
  std::vector<std::string> arguments;  // "@" stands for the BBS directory's path
  int status;
  std::string output;  // standard output, or its first line for --help
  std::string errors;  // "@" as above
  std::optional<uid_t> user = std::nullopt;  // run as this user (plain streams only)
};

std::string WithBbs(std::string text, const std::string& bbs) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, bbs);
  return text;
}

// What a run says of a BBS-DIR it cannot enter: the directory, the cause, and what to do.
std::string Unenterable(const std::string& directory, const std::string& cause,
                        const std::string& remedy) {
  return "tolvanex: The run stopped on BBS-DIR " + directory + ": " + cause +
         ".\ntolvanex: Nothing was changed: every last-read file is as it was.\ntolvanex: " +
         remedy + "\n";
}

const std::string kNameTheDirectory =
    "Name the directory that holds tarvix.dat: tolvanex BBS-DIR, or run tolvanex in it.";

TEST(CommandLine, EndsBeforeTheScreenWithNothingOpened) {
  const Case cases[] = {
      {"help", {"--help"}, 0, "usage: tolvanex [BBS-DIR]\n", ""},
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
      {"help after an unknown option", {"-h", "--help"}, 2, "",
       "tolvanex: unknown option: -h\n" + kUsage},
      {"two operands", {"@", "@"}, 2, "", "tolvanex: more than one BBS-DIR: @\n" + kUsage},
      {"-- ends the options",
       {"--", "--help"},
       1,
       "",
       Unenterable("--help in @", "no such directory (file not found, error 2)",
                   kNameTheDirectory)},
  };
  TempDirectory bbs;
  ASSERT_EQ(chmod(bbs.path().c_str(), 0755), 0) << std::strerror(errno);  // for user 65534
  const Bytes entries = MakeBbs(bbs.path());
  ASSERT_EQ(mkdir(bbs.File("private").c_str(), 0700), 0) << std::strerror(errno);
  const Bytes config = ReadFileBytes(bbs.File("tarvix.dat"));
  const Bytes base_list = ReadFileBytes(bbs.File("mbases.dat"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user && geteuid() != 0) {
      std::printf("skipped \"%s\": only root can run the program as another user\n", c.what);
      continue;
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(WithBbs(argument, bbs.path()));
    FileEvents events(bbs.path(), IN_OPEN | IN_ACCESS | IN_MODIFY);

    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.input_bytes = "y";
    options.command = Product(arguments);
    options.user = c.user;
    const pty_harness::PlainRunResult plain = pty_harness::RunPlain(options);
    EXPECT_TRUE(plain.status.ExitedWith(c.status)) << plain.status.Describe() << plain.errors;
    if (c.arguments[0] == "--help") {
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
      const pty_harness::ExitStatus status = terminal.WaitForExit();
      EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe() << terminal.Transcript();
      EXPECT_EQ(terminal.Output().find('\x1b'), std::string::npos) << terminal.Transcript();
      EXPECT_NE(terminal.Output(), "");
    }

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
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory here;
    const Bytes entries = MakeBbs(here.path());
    const std::string named = here.File("-other");
    ASSERT_EQ(mkdir(named.c_str(), 0755), 0) << std::strerror(errno);
    MakeBbs(named);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(WithBbs(argument, named));

    pty_harness::PtyRun run(here.path(), {25, 80});
    ASSERT_TRUE(run.Start(Product(arguments)));
    ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
    ASSERT_TRUE(run.WaitFor("Run this program? (Y/N): ")) << run.Transcript();
    run.Send("y");
    const pty_harness::ExitStatus status = run.WaitForExit();

    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
    EXPECT_TRUE(run.Output().ends_with("* Processing last read pointers ...\r\n"))
        << run.Transcript();
    EXPECT_EQ(ReadEntries(named + "/general.sql"), (std::vector<std::string>{"BBBB", "CCCC"}));
    EXPECT_EQ(ReadFileBytes(here.File("general.sql")), entries);
  }
}

}  // namespace
}  // namespace tolvanex_test
