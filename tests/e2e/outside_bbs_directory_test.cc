// A copy of a BBS keeps absolute names, and a run of the copy repairs the live BBS's files: the
// preview names the directory that relative names are read from, and marks and counts every
// file a run opens that lies outside it, however the name gets there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

// Builds a BBS whose base list mixes names inside its own directory with names in a second
// temporary directory, then compares the whole preview text with what those files call for. The
// files must exist before the preview starts, since their entry counts and the link's target
// decide each record's word. Only the preview is run here, so no file is expected to shift.
TEST(OutsideTheBbsDirectory, ThePreviewWarnsAtEachFileOutsideItAndCountsThem) {
  TempDirectory bbs;
  TempDirectory live;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  // The order fixes the record numbers in the expected text; no file is made for "missing", so
  // record 5 has to be a skip.
  WriteBaseList(bbs.File("mbases.dat"), {{"general", root, 1},
                                         {"live", live.path() + "/", 1},
                                         {"link", root, 1},
                                         {"one", live.path() + "/", 1},
                                         {"missing", live.path() + "/", 1}});
  WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB", "CCCC"}));
  WriteFileBytes(live.File("live.sql"), EntryBytes({"LLLL", "MMMM"}));
  WriteFileBytes(live.File("linked.sql"), EntryBytes({"KKKK", "JJJJ"}));
  WriteFileBytes(live.File("one.sql"), EntryBytes({"OOOO"}));
  // By name link.sql lies inside the BBS directory, so only following the link shows that record 3
  // reaches a file outside it.
  ASSERT_EQ(symlink(live.File("linked.sql").c_str(), bbs.File("link.sql").c_str()), 0)
      << std::strerror(errno);

  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.command = {kTolvanexListBinary, "-l"};
  const pty_harness::PlainRunResult preview = pty_harness::RunPlain(options);

  // Shared by records 2 and 3, which are repaired; record 4 holds one entry and stays as it is, so
  // its warning says "opens" instead.
  const std::string changes =
      "  warning: outside the BBS directory, and a run of this BBS changes it all the same\n";
  EXPECT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.errors, "");
  // Records 2, 3 and 4 make up the 3 outside; record 5 also points there, but a missing file gets
  // no warning and is not counted.
  EXPECT_EQ(
      preview.output,
      "base list " + bbs.File("mbases.dat") +
          ": 5 records\n"
          "BBS directory " +
          bbs.path() +
          ": relative names are read from there\n"
          "record 1: repair " +
          bbs.File("general.sql") +
          ": 3 slots before, 2 slots after\n"
          "record 2: repair " +
          live.File("live.sql") + ": 2 slots before, 1 slot after\n" + changes +
          "record 3: repair " + bbs.File("link.sql") + " -> " + live.File("linked.sql") +
          ": 2 slots before, 1 slot after\n" + changes + "record 4: leave as it is " +
          live.File("one.sql") +
          ": 1 slot\n"
          "  warning: outside the BBS directory, and a run of this BBS opens it all the same\n"
          "record 5: skip " +
          live.File("missing.sql") +
          ": missing\n"
          "3 to repair, 1 to leave as it is, 1 to skip (1 missing), 0 to pass over, 3 outside the "
          "BBS directory; 3 warnings, 0 hints\n");
}

}  // namespace
}  // namespace tolvanex_test
