// The stops that come before any last-read file is written: each keeps its screen, and says on
// standard error which file it was reading, with its directory where the name is relative, why
// it stopped in plain words, that nothing was changed, and what to do in that case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/scratch_mounts.h"

namespace tolvanex_test {
namespace {

// Drives the program through small BBS directories that are each spoilt in one way, and compares
// exit status, screen and standard error with the expected text. The table test builds a fresh BBS
// per row, lets the row make its fault, then runs the program twice over that same fault: plain,
// and with --backup. Expected texts hold "@" and "%" as marks, replaced by the real paths just
// before comparing. Two more tests set up faults that need root, a read-only mount and an
// immutable file, and skip where the system refuses them.
constexpr uid_t kUnprivileged = 65534;
// The answer sent is a small "y" and comes back as "Y". Tests look for this text at the end of the
// output together with the error line, so what is printed before the question is not compared.
const std::string kEcho = "Run this program? (Y/N): Y\n";
// Has two uses: a part of the expected words, and the mark at which the table test cuts them to
// build the --backup variant. Every StopCase::words must therefore hold this exact line, final LF
// included.
const std::string kNothingChanged =
    "tolvanex: Nothing was changed: every last-read file is as it was.\n";

// Replaces every "@" by the BBS directory: with /tmp/x, "@/data/" becomes "/tmp/x/data/". The
// search starts again from the front after each replacement, so `bbs` must itself hold no "@", or
// the loop would not end.
std::string WithBbs(std::string text, const std::string& bbs) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, bbs);
  return text;
}

// A BBS of two Squish bases in `root`, its own data directory, every file open to user 65534.
void WriteBbs(const std::string& root) {
  // The data path needs its own final slash, because the program puts mbases.dat straight after
  // it.
  WriteConfig(root + "/tarvix.dat", root + "/");
  WriteBaseList(root + "/mbases.dat", {{"general", root + "/", 1}, {"local", root + "/", 1}});
  // Several distinct entries, so that a shift, which drops the first one, would show in the byte
  // comparison after the run.
  WriteFileBytes(root + "/general.sql", EntryBytes({"AAAA", "BBBB", "CCCC"}));
  WriteFileBytes(root + "/local.sql", EntryBytes({"XXXX", "YYYY"}));
  // The empty name stands for `root` itself.
  for (const char* name : {"", "/tarvix.dat", "/mbases.dat", "/general.sql", "/local.sql"}) {
    // An explicit chmod, since the umask does not cut it down. User 65534 can then enter the
    // directory and open every file for reading and writing, so a row run as that user fails
    // through its own fault alone.
    chmod((root + name).c_str(), name[0] == '\0' ? 0755 : 0666);
  }
}

// One row of the table: a fault, how to start the program on it, and what it must answer.
// `prepare` is called once per row and its fault has to last through both runs.
struct StopCase {
  const char* what;
  // Makes the fault in the BBS at its path, or says in `skipped` why it cannot be tried here; a
  // lock it takes is held through `holder` until the run has ended. False when it failed.
  std::function<bool(const std::string& bbs, int& holder, std::string& skipped)> prepare;
  // A row with arguments makes the test spell out the whole command; they come after --backup FILE
  // when that is given.
  std::vector<std::string> arguments;  // after the program; "@" the BBS directory
  std::optional<uid_t> user;           // run as this user
  int status;
  std::string screen;  // standard output after the echo of Y ("" before it)
  std::string words;   // standard error; "@" the BBS directory
  // The same stop of `tolvanex --backup FILE`: the lines after "Nothing was changed", which
  // keep the stop's own words and name that command ("%" FILE).
  std::string guarded;
};

// Works as WithBbs does, for "%", so `backup` must hold no "%". The result still goes through
// WithBbs afterwards, so the path must hold no "@" either.
std::string WithBackup(std::string text, const std::string& backup) {
  for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, backup);
  return text;
}

// Both runs of a row share one directory, so the second run meets the same fault because the first
// changed nothing. Standard error is compared whole: one extra line fails the row.
TEST(StopWords, EachStopBeforeTheRepairSaysWhyNothingChangedAndWhatToDo) {
  const std::vector<StopCase> cases = {
      {"no tarvix.dat here",
       [](const std::string& bbs, int&, std::string&) {
         // The new name differs by more than case, so the program has no near match to point to
         // and gives the general advice. The next row changes case alone and expects the other
         // advice.
         return rename((bbs + "/tarvix.dat").c_str(), (bbs + "/elsewhere.dat").c_str()) == 0;
       },
       {},
       std::nullopt,
       1,
       "ERROR: Unable to read TARVIX.DAT\n",
       "tolvanex: The run stopped on tarvix.dat in @: file not found (error 2).\n" +
           kNothingChanged +
           "tolvanex: Run tolvanex in the directory that holds tarvix.dat, or name that "
           "directory: tolvanex BBS-DIR.\n",
       "tolvanex: Run tolvanex --backup % in the directory that holds tarvix.dat, or name that "
       "directory: tolvanex --backup % BBS-DIR.\n"},
      {"TARVIX.DAT as a DOS system names it",
       [](const std::string& bbs, int&, std::string&) {
         return rename((bbs + "/tarvix.dat").c_str(), (bbs + "/TARVIX.DAT").c_str()) == 0;
       },
       {},
       std::nullopt,
       1,
       "ERROR: Unable to read TARVIX.DAT\n",
       "tolvanex: The run stopped on tarvix.dat in @: file not found (error 2).\n" +
           kNothingChanged +
           "tolvanex: There is TARVIX.DAT, whose name differs only in case, which the system "
           "tells apart: rename it tarvix.dat, and run tolvanex once more.\n",
       "tolvanex: There is TARVIX.DAT, whose name differs only in case, which the system tells "
       "apart: rename it tarvix.dat, and run tolvanex --backup % once more.\n"},
      {"tarvix.dat that is a directory",
       [](const std::string& bbs, int&, std::string&) {
         // The file has to go first: mkdir fails while the name is taken. The && also stops at the
         // first failure, which leaves that call's errno for the test to report.
         return unlink((bbs + "/tarvix.dat").c_str()) == 0 &&
                mkdir((bbs + "/tarvix.dat").c_str(), 0755) == 0;
       },
       {},
       std::nullopt,
       1,
       "ERROR: Unable to read TARVIX.DAT\n",
       "tolvanex: The run stopped on tarvix.dat in @: not a regular file (a directory, device, "
       "pipe or socket), which is never opened.\n" +
           kNothingChanged + "tolvanex: Mend the cause and run tolvanex once more.\n",
       "tolvanex: Mend the cause and run tolvanex --backup % once more: it goes on from where "
       "this run stopped, and finishes a file it left part-way.\n"},
      {"tarvix.dat that another user may read but not write",
       [](const std::string& bbs, int&, std::string& skipped) {
         // Root passes permission checks on files, so the program has to run as another user for
         // the mode below to matter, and switching user takes root. Setting `skipped` outweighs
         // the result returned after it.
         if (geteuid() != 0) skipped = "only root can run the program as another user";
         return chmod((bbs + "/tarvix.dat").c_str(), 0444) == 0;
       },
       {},
       kUnprivileged,
       1,
       "ERROR: Unable to read TARVIX.DAT\n",
       "tolvanex: The run stopped on tarvix.dat in @: not readable and writable by this user "
       "(access denied, error 5).\n" +
           kNothingChanged +
           "tolvanex: The BBS files are opened for reading and writing, as the BBS opens them: "
           "run tolvanex as the user that owns them, or let this user read and write this one, "
           "and run tolvanex once more.\n",
       "tolvanex: The BBS files are opened for reading and writing, as the BBS opens them: run "
       "tolvanex --backup % as the user that owns them, or let this user read and write this "
       "one, and run tolvanex --backup % once more.\n"},
      {"BBS-DIR that is a file",
       [](const std::string&, int&, std::string&) { return true; },
       {"@/tarvix.dat"},
       std::nullopt,
       1,
       "",
       "tolvanex: The run stopped on BBS-DIR @/tarvix.dat: not a directory: give the directory "
       "that holds tarvix.dat (path not found, error 3).\n" +
           kNothingChanged +
           "tolvanex: Name the directory that holds tarvix.dat: tolvanex BBS-DIR, or run "
           "tolvanex in it.\n",
       "tolvanex: Name the directory that holds tarvix.dat: tolvanex --backup % BBS-DIR, or run "
       "tolvanex --backup % in it.\n"},
      {"missing base list",
       [](const std::string& bbs, int&, std::string&) {
         // Points the DataPath at a directory that is not created. The mbases.dat written by
         // WriteBbs still lies in the working directory, so the row also shows that the list is
         // looked for by the DataPath.
         WriteConfig(bbs + "/tarvix.dat", bbs + "/data/");
         return true;
       },
       {},
       std::nullopt,
       1,
       "ERROR: Unable to read MBASES.DAT\n",
       "tolvanex: The run stopped on @/data/mbases.dat: file not found (error 2).\n" +
           kNothingChanged +
           "tolvanex: The base list's name is the DataPath of tarvix.dat, \"@/data/\", followed "
           "by mbases.dat: mend that DataPath (it ends with its own /) or put the base list "
           "there, and run tolvanex once more.\n",
       "tolvanex: The base list's name is the DataPath of tarvix.dat, \"@/data/\", followed by "
       "mbases.dat: mend that DataPath (it ends with its own /) or put the base list there, and "
       "run tolvanex --backup % once more.\n"},
      {"DataPath that holds a NUL byte",
       [](const std::string& bbs, int&, std::string&) {
         // The length 7 is needed: built from the bare literal, the string would end at the NUL as
         // "/data". Counted out it is five characters, the NUL and the last slash. The expected
         // words show that byte as \x00.
         WriteConfig(bbs + "/tarvix.dat", bbs + std::string("/data\0/", 7));
         return true;
       },
       {},
       std::nullopt,
       1,
       "ERROR: Unable to read MBASES.DAT\n",
       "tolvanex: The run stopped on @/data\\x00/mbases.dat: its name holds a NUL byte, which no "
       "file name can hold.\n" +
           kNothingChanged +
           "tolvanex: The base list's name is the DataPath of tarvix.dat, \"@/data\\x00/\", "
           "followed by mbases.dat: mend that DataPath (it ends with its own /) or put the base "
           "list there, and run tolvanex once more.\n",
       "tolvanex: The base list's name is the DataPath of tarvix.dat, \"@/data\\x00/\", followed "
       "by mbases.dat: mend that DataPath (it ends with its own /) or put the base list there, "
       "and run tolvanex --backup % once more.\n"},
      {"base list locked by another process",
       [](const std::string& bbs, int& holder, std::string&) {
         // An flock belongs to this one open of the file, so it conflicts with an flock taken
         // through any other open. O_CLOEXEC keeps the descriptor from passing into a program that
         // is executed.
         holder = open((bbs + "/mbases.dat").c_str(), O_RDONLY | O_CLOEXEC);
         // LOCK_NB makes a lock already held elsewhere fail the row at once instead of hanging the
         // test.
         return holder >= 0 && flock(holder, LOCK_EX | LOCK_NB) == 0;
       },
       {},
       std::nullopt,
       1,
       "ERROR: Unable to read MBASES.DAT\n",
       "tolvanex: The run stopped on @/mbases.dat: locked by another process (another run of "
       "tolvanex or tolvanex-list, or the BBS).\n" +
           kNothingChanged +
           "tolvanex: Another run may be repairing this BBS, or tolvanex-list or the BBS reads "
           "its base list: let it end, and check each file before any other run.\n"
           "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\n",
       "tolvanex: Another run may be repairing this BBS, or tolvanex-list or the BBS reads its "
       "base list: let it end, then run tolvanex --backup % once more: it finds what any other "
       "run did against that backup.\n"
       "tolvanex: Each file's state: tolvanex-list --check %\n"},
  };

  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory directory;
    const std::string bbs = directory.path();
    WriteBbs(bbs);
    // Stays -1 in rows that take no lock, and then nothing is closed at the end.
    int holder = -1;
    std::string skipped;
    const bool prepared = c.prepare(bbs, holder, skipped);
    // Saved at once, since later library calls may overwrite errno. It means something only when
    // `prepared` is false.
    const int prepare_errno = errno;
    // Looked at before `prepared`, so a fault that cannot be made here is reported and passed
    // over, not failed. The `continue` also passes over the close below, so a row that sets
    // `skipped` must not leave a lock in `holder`.
    if (!skipped.empty()) {
      std::printf("skipped \"%s\": %s\n", c.what, skipped.c_str());
      continue;
    }
    ASSERT_TRUE(prepared) << std::strerror(prepare_errno);
    const Bytes general = ReadFileBytes(bbs + "/general.sql");
    // Just a path: the test creates nothing there, so a file found after a run was made by the
    // program.
    const std::string backup = directory.Beside(".backup.tar.gz");

    for (const bool guarded : {false, true}) {
      SCOPED_TRACE(guarded ? "tolvanex --backup FILE" : "tolvanex");
      pty_harness::PlainRunOptions options;
      options.working_directory = bbs;
      options.input_bytes = "y";
      options.user = c.user;
      // A plain run without arguments leaves `command` unset and relies on RunPlain's default.
      if (guarded || !c.arguments.empty()) {
        options.command = pty_harness::ProductCommand();
        if (guarded) {
          options.command.push_back("--backup");
          options.command.push_back(backup);
        }
        for (const std::string& argument : c.arguments) {
          options.command.push_back(WithBbs(argument, bbs));
        }
      }
      const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);

      EXPECT_TRUE(run.status.ExitedWith(c.status)) << run.status.Describe() << run.errors;
      // An empty `screen` means that not even the question was printed, so the output must be
      // wholly empty; otherwise its end alone is compared.
      if (c.screen.empty()) {
        EXPECT_EQ(run.output, "");
      } else {
        EXPECT_TRUE(run.output.ends_with(kEcho + c.screen)) << pty_harness::Visible(run.output);
      }
      std::string words = c.words;
      if (guarded) {
        // Keeps the words up to and including the "Nothing was changed" line and puts the row's
        // --backup advice in place of the rest. For the missing tarvix.dat, the "file not found
        // (error 2)" line stays and the "Run tolvanex in the directory" line is exchanged.
        words = words.substr(0, words.find(kNothingChanged) + kNothingChanged.size()) +
                WithBackup(c.guarded, backup);
      }
      EXPECT_EQ(run.errors, WithBbs(words, bbs));
      EXPECT_EQ(ReadFileBytes(bbs + "/general.sql"), general);
      EXPECT_FALSE(std::filesystem::exists(backup)) << "no backup is made before the walk";
    }
    // Closing the descriptor gives up the lock, so it waits until both runs are over.
    if (holder >= 0) close(holder);
  }
}

// On a file system mounted read-only the BBS files are read, and the first file with entries to
// move stops the run at its first write: error 6 by the number, which says nothing of the mount.
TEST(StopWords, AReadOnlyFileSystemIsNamedAsTheCause) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchMounts scratch;
  const std::string volume = scratch.Path("ro");
  // An empty string means that the mount succeeded; otherwise it holds the reason, which goes into
  // the skip message.
  if (const std::string refused = scratch.MountTmpfs(volume); !refused.empty()) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << refused;
  }
  // The files must be written before the remount, after which nothing can be created on the
  // volume.
  WriteBbs(volume);
  const Bytes general = ReadFileBytes(volume + "/general.sql");
  ASSERT_EQ(scratch.RemountReadOnly(volume), "");

  pty_harness::PlainRunOptions options;
  options.working_directory = volume;
  options.input_bytes = "y";
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);

  // This stop comes from inside the repair, and the exit status is the error number, 6, where the
  // stops on tarvix.dat and the base list give 1.
  EXPECT_TRUE(run.status.ExitedWith(6)) << run.status.Describe() << run.errors;
  // Searched for up to "0x" because the address that follows is not fixed.
  EXPECT_NE(run.output.find("\n* Processing last read pointers ...\nRuntime error 6 at 0x"),
            std::string::npos)
      << pty_harness::Visible(run.output);
  // Records count from 1, and general is the first that WriteBbs lists. Its very first write
  // fails, so the "nothing changed" line holds although the repair had begun.
  EXPECT_EQ(run.errors, "tolvanex: The run stopped at base record 1, on " + volume +
                            "/general.sql: the file system is mounted read-only (invalid file "
                            "handle, error 6).\n" +
                            kNothingChanged +
                            "tolvanex: Mend the cause and run tolvanex once more.\n");
  EXPECT_EQ(ReadFileBytes(volume + "/general.sql"), general);
}

// A tarvix.dat marked immutable refuses an open for writing to root too (EPERM): the words say
// that it is not permitted, not that this user lacks the rights.
TEST(StopWords, AnImmutableTarvixDatIsNotPermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "marking a file immutable needs root";
  ScratchMounts scratch;
  const std::string bbs = scratch.Path("bbs");
  WriteBbs(bbs);
  // Marked after WriteBbs, since an immutable file can no longer be written, by root either. As
  // with the mount, an empty string means success, and a refusal skips the test.
  if (const std::string refused = scratch.MarkInode(bbs + "/tarvix.dat", FS_IMMUTABLE_FL);
      !refused.empty()) {
    GTEST_SKIP() << "this file system keeps no immutable mark: " << refused;
  }

  pty_harness::PlainRunOptions options;
  options.working_directory = bbs;
  options.input_bytes = "y";
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);

  EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.Describe() << run.errors;
  EXPECT_TRUE(run.output.ends_with(kEcho + "ERROR: Unable to read TARVIX.DAT\n"))
      << pty_harness::Visible(run.output);
  // The same error 5 and the same advice as the table's row for a file with mode 0444, but another
  // reason in the first line: this is what tells the two causes apart.
  EXPECT_EQ(run.errors,
            "tolvanex: The run stopped on tarvix.dat in " + bbs +
                ": not permitted: marked immutable or append-only, or refused by the system "
                "(access denied, error 5).\n" +
                kNothingChanged +
                "tolvanex: The BBS files are opened for reading and writing, as the BBS opens "
                "them: run tolvanex as the user that owns them, or let this user read and write "
                "this one, and run tolvanex once more.\n");
}

}  // namespace
}  // namespace tolvanex_test
