// The base list's lock where the file system gives none: a run does not go on without it, and
// says why; tolvanex-list names it as the stop a run would meet. An interrupted request for
// the lock is asked again.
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

struct LockFault {
  const char* what;
  int error_number;                  // the first flock fails with it
  std::vector<std::string> command;  // empty: the repair, answered y
  int status;
  std::string output_end;  // the end of standard output; "@" stands for the base list's path
  std::string errors;      // standard error, "@" as above
  bool repaired;           // the last-read file was shifted
};

std::string WithList(std::string text, const std::string& list) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, list);
  return text;
}

TEST(LockFaults, NoLockStopsWithNothingChangedAndAnInterruptedRequestIsAskedAgain) {
  const std::string unavailable =
      "@: cannot be locked (the file system keeps no locks, or has no room for another)";
  const LockFault faults[] = {
      {"tolvanex, ENOLCK", ENOLCK, {}, 1, "Y\nERROR: Unable to read MBASES.DAT\n",
       "tolvanex: " + unavailable + "; nothing was changed\n", false},
      {"tolvanex, EOPNOTSUPP", EOPNOTSUPP, {}, 1, "Y\nERROR: Unable to read MBASES.DAT\n",
       "tolvanex: " + unavailable + "; nothing was changed\n", false},
      {"tolvanex-list -l, ENOLCK", ENOLCK, {kTolvanexListBinary, "-l"}, 1,
       "stop: " + unavailable + ": a run would end here with status 1\n",
       "tolvanex-list: " + unavailable + "\n", false},
      {"tolvanex, EINTR", EINTR, {}, 0, "* Processing last read pointers ...\n", "", true},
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
    options.environment = {"LD_PRELOAD=" + PreloadList(),
                           "TOLVANEX_FAULT_FLOCK=" + std::to_string(fault.error_number)};
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);

    EXPECT_TRUE(run.status.ExitedWith(fault.status)) << run.status.Describe() << run.errors;
    EXPECT_TRUE(run.output.ends_with(WithList(fault.output_end, bbs.File("mbases.dat"))))
        << run.output;
    EXPECT_EQ(run.errors, WithList(fault.errors, bbs.File("mbases.dat")));
    EXPECT_EQ(ReadEntries(bbs.File("general.sql")),
              fault.repaired ? (std::vector<std::string>{"BBBB", "CCCC"})
                             : (std::vector<std::string>{"AAAA", "BBBB", "CCCC"}));
  }
}

}  // namespace
}  // namespace tolvanex_test
