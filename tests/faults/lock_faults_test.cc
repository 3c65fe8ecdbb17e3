// The locks where the file system gives none. Without the base list's lock or a last-read
// file's, a run does not go on, and says why; without its directory's (or where the directory
// cannot be read), it goes on under the list's lock alone, and the preview warns of it.
// tolvanex-list names each stop as the one a run would meet. An interrupted request for any of
// the locks is asked again.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

// The run takes three locks, in this order: the base list's directory, the list, the file.
enum Flock { kDirectoryLock = 1, kListLock = 2, kFileLock = 3 };

struct LockFault {
  const char* what;
  std::string fault;                 // TOLVANEX_FAULT_...=errno
  int flock_at;                      // which flock fails (TOLVANEX_FAULT_FLOCK_AT)
  std::vector<std::string> command;  // empty: the repair, answered y
  int status;
  std::string output_part;  // a part of standard output; "@" stands for the BBS directory
  std::string errors;       // standard error, "@" as above
  bool repaired;            // the last-read file was shifted
};

std::string WithDirectory(std::string text, const std::string& directory) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, directory);
  return text;
}

TEST(LockFaults, OnlyTheDirectoryGoesWithoutItsLockAndAnInterruptedRequestIsAskedAgain) {
  const std::string no_lock = "(the file system keeps no locks, or has no room for another)";
  const std::string list_unavailable = "@/mbases.dat: cannot be locked " + no_lock;
  const std::string file_unavailable = "@/general.sql: cannot be locked " + no_lock;
  const std::string no_file_changed = "  a run changes no file before this stop\n";
  const std::string unguarded =
      "; a run holds the base list's lock alone, which a base list saved by rename during the "
      "run escapes\n";
  const std::string list_stop =
      "tolvanex: The run stopped on " + list_unavailable +
      ".\ntolvanex: Nothing was changed: every last-read file is as it was.\n"
      "tolvanex: Mend the cause and run tolvanex once more.\n";
  const std::string flock_enolck = "TOLVANEX_FAULT_FLOCK=" + std::to_string(ENOLCK);
  const std::string flock_eopnotsupp = "TOLVANEX_FAULT_FLOCK=" + std::to_string(EOPNOTSUPP);
  const std::string flock_eintr = "TOLVANEX_FAULT_FLOCK=" + std::to_string(EINTR);
  const std::string directory_eacces = "TOLVANEX_FAULT_OPEN_DIRECTORY=" + std::to_string(EACCES);
  const std::string heading = "* Processing last read pointers ...\n";
  const std::vector<std::string> preview = {kTolvanexListBinary, "-l"};
  const LockFault faults[] = {
      {"tolvanex, the directory, ENOLCK", flock_enolck, kDirectoryLock, {}, 0, heading, "", true},
      {"tolvanex-list -l, the directory, EOPNOTSUPP", flock_eopnotsupp, kDirectoryLock, preview, 0,
       "\n  warning: @: cannot be locked " + no_lock + unguarded + "record 1: repair", "", false},
      {"tolvanex, the directory unreadable", directory_eacces, 0, {}, 0, heading, "", true},
      {"tolvanex-list -l, the directory unreadable", directory_eacces, 0, preview, 0,
       "\n  warning: @: cannot be opened for reading (access denied)" + unguarded, "", false},
      {"tolvanex, the list, ENOLCK",
       flock_enolck,
       kListLock,
       {},
       1,
       "Y\nERROR: Unable to read MBASES.DAT\n",
       list_stop,
       false},
      {"tolvanex, the list, EOPNOTSUPP",
       flock_eopnotsupp,
       kListLock,
       {},
       1,
       "Y\nERROR: Unable to read MBASES.DAT\n",
       list_stop,
       false},
      {"tolvanex-list -l, the list, ENOLCK", flock_enolck, kListLock, preview, 1,
       "stop: " + list_unavailable + ": a run would end here with status 1\n" + no_file_changed,
       "tolvanex-list: " + list_unavailable + "\n", false},
      {"tolvanex, the file, ENOLCK",
       flock_enolck,
       kFileLock,
       {},
       1,
       heading,
       "tolvanex: The run stopped at base record 1, on " + file_unavailable +
           ".\ntolvanex: Nothing was changed: every last-read file is as it was.\n"
           "tolvanex: Mend the cause and run tolvanex once more.\n",
       false},
      {"tolvanex-list -l, the file, EOPNOTSUPP", flock_eopnotsupp, kFileLock, preview, 1,
       "\nstop: " + file_unavailable + ": a run would end here with status 1\n" + no_file_changed,
       "tolvanex-list: " + file_unavailable + "\n", false},
      {"tolvanex, the directory, EINTR", flock_eintr, kDirectoryLock, {}, 0, heading, "", true},
      {"tolvanex, the list, EINTR", flock_eintr, kListLock, {}, 0, heading, "", true},
      {"tolvanex, the file, EINTR", flock_eintr, kFileLock, {}, 0, heading, "", true},
  };
  for (const LockFault& fault : faults) {
    SCOPED_TRACE(fault.what);
    TempDirectory bbs;
    WriteConfig(bbs.File("tarvix.dat"), bbs.path() + "/");
    WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
    const Bytes entries = EntryBytes({"AAAA", "BBBB", "CCCC"});
    WriteFileBytes(bbs.File("general.sql"), entries);

    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.path();
    options.input_bytes = "y";
    options.command = fault.command;
    options.environment = {"LD_PRELOAD=" + PreloadList(), fault.fault,
                           "TOLVANEX_FAULT_FLOCK_AT=" + std::to_string(fault.flock_at)};
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);

    EXPECT_TRUE(run.status.ExitedWith(fault.status)) << run.status.Describe() << run.errors;
    EXPECT_NE(run.output.find(WithDirectory(fault.output_part, bbs.path())), std::string::npos)
        << run.output;
    if (fault.command.empty()) {
      EXPECT_TRUE(run.output.ends_with(WithDirectory(fault.output_part, bbs.path()))) << run.output;
    }
    EXPECT_EQ(run.errors, WithDirectory(fault.errors, bbs.path()));
    EXPECT_EQ(ReadEntries(bbs.File("general.sql")),
              fault.repaired ? (std::vector<std::string>{"BBBB", "CCCC"})
                             : (std::vector<std::string>{"AAAA", "BBBB", "CCCC"}));
  }
}

}  // namespace
}  // namespace tolvanex_test
