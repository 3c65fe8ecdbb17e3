// Names from the BBS files that are hostile or merely odd, run end to end with the answer "y"
// through a pipe. A name is opened as it stands; one whose characters include a NUL cannot
// reach the file system as written, and cut at the NUL it would name some other file: each
// test puts a victim file exactly there and checks that it is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

using namespace std::string_literals;  // "...\0..."s keeps the NUL
using Entries = std::vector<std::string>;

constexpr const char* kHeading = "* Processing last read pointers ...";
const Entries kFull = {"AAAA", "BBBB", "CCCC"};
const Entries kShifted = {"BBBB", "CCCC"};

pty_harness::PlainRunResult RunAnsweredYes(const std::string& directory) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input_bytes = std::string("y");  // g++ 12 -O3 -Wrestrict: no bare literal
  return pty_harness::RunPlain(options);
}

std::string Describe(const pty_harness::PlainRunResult& run) {
  return run.status.Describe() + "\nstdout: " + pty_harness::Visible(run.output) +
         "\nstderr: " + run.errors;
}

void WriteFull(const std::string& file) {
  WriteFileBytes(file, EntryBytes({"AAAA", "BBBB", "CCCC"}));
}

struct HostileBase {
  const char* label;
  BaseSpec base;  // BasePath "" means the run directory
  // Files the name would reach if cut at its NUL or stripped of it, relative to the run
  // directory.
  std::vector<std::string> victims;
};

TEST(HostileNames, LastReadNameWithNulIsSkippedAndTheWalkGoesOn) {
  const HostileBase cases[] = {
      {"NUL inside BaseFileName", {"vic\0tim"s, ""}, {"vic", "victim.sql"}},
      {"NUL inside BasePath", {"tim", "vic\0/"s}, {"vic"}},
      // Nine characters and a length of ten: the tenth is BasePath's length byte, 0.
      {"NUL taken from the next field", {"victim123", "", 1, 10}, {"victim123", "victim123.sql"}},
  };
  for (const HostileBase& hostile : cases) {
    SCOPED_TRACE(hostile.label);
    TempDirectory bbs;
    WriteConfig(bbs.File("tarvix.dat"), "");
    WriteBaseList(bbs.File("mbases.dat"), {hostile.base, {"next", ""}});
    for (const std::string& victim : hostile.victims) WriteFull(bbs.File(victim));
    WriteFull(bbs.File("next.sql"));

    const pty_harness::PlainRunResult run = RunAnsweredYes(bbs.path());

    EXPECT_TRUE(run.status.ExitedWith(0)) << Describe(run);
    EXPECT_NE(run.output.find(kHeading), std::string::npos) << Describe(run);
    EXPECT_EQ(run.output.find("Runtime error"), std::string::npos) << Describe(run);
    for (const std::string& victim : hostile.victims) {
      EXPECT_EQ(ReadEntries(bbs.File(victim)), kFull) << victim;
    }
    EXPECT_EQ(ReadEntries(bbs.File("next.sql")), kShifted);
  }
}

TEST(HostileNames, DataPathWithNulIsReportedAsUnreadableBaseList) {
  TempDirectory bbs;
  const std::string absolute = bbs.path() + "/mbases.dat\0/"s;
  for (const std::string& data_path : {"mbases.dat\0"s, absolute}) {
    SCOPED_TRACE(pty_harness::Visible(data_path));
    WriteConfig(bbs.File("tarvix.dat"), data_path);
    // Cut at the NUL the name is "mbases.dat" in the run directory; with the NUL dropped it
    // would be "mbases.datmbases.dat". Both are lists whose base must not be repaired.
    WriteBaseList(bbs.File("mbases.dat"), {{"keep", ""}});
    WriteBaseList(bbs.File("mbases.datmbases.dat"), {{"keep", ""}});
    WriteFull(bbs.File("keep.sql"));

    const pty_harness::PlainRunResult run = RunAnsweredYes(bbs.path());

    EXPECT_TRUE(run.status.ExitedWith(1)) << Describe(run);
    EXPECT_NE(run.output.find("ERROR: Unable to read MBASES.DAT"), std::string::npos)
        << Describe(run);
    EXPECT_EQ(run.output.find(kHeading), std::string::npos) << Describe(run);
    EXPECT_EQ(ReadEntries(bbs.File("keep.sql")), kFull);
  }
}

struct OddBase {
  const char* label;
  BaseSpec base;
  std::string target;  // the last-read file, relative to the run directory
  std::string decoy;    // where a trimmed, folded or normalised name would lead instead
};

// The run directory is <bbs>/run; the base list sits in a sibling directory whose name has a
// space and a byte above 0x7F, reached through "../".
TEST(HostileNames, OddButLegalNamesAreOpenedAsTheyStand) {
  const OddBase cases[] = {
      {"space inside", {"gen eral", "my msgs/"}, "my msgs/gen eral.sql", "my msgs/general.sql"},
      {"trailing space", {"news ", ""}, "news .sql", "news.sql"},
      {"leading space", {"x", " lead/"}, " lead/x.sql", "lead/x.sql"},
      {"high-bit bytes", {"caf\xE9\xFF", "\xC3\xA9t\xE9/"}, "\xC3\xA9t\xE9/caf\xE9\xFF.sql",
       "\xC3\xA9t\xE9/caf.sql"},
      {"upper case", {"General", ""}, "General.sql", "general.sql"},
      {"parent directory", {"area", "../msgs/"}, "../msgs/area.sql", "msgs/area.sql"},
  };
  TempDirectory bbs;
  const std::string run_directory = bbs.File("run");
  const std::string data_directory = bbs.File("bbs d\xE9ta");
  std::filesystem::create_directories(run_directory);
  std::filesystem::create_directories(data_directory);
  WriteConfig(run_directory + "/tarvix.dat", "../bbs d\xE9ta/");
  std::vector<BaseSpec> bases;
  for (const OddBase& odd : cases) {
    bases.push_back(odd.base);
    for (const std::string& name : {odd.target, odd.decoy}) {
      const std::filesystem::path file = run_directory + "/" + name;
      std::filesystem::create_directories(file.parent_path());
      WriteFull(file);
    }
  }
  WriteBaseList(data_directory + "/mbases.dat", bases);

  const pty_harness::PlainRunResult run = RunAnsweredYes(run_directory);

  EXPECT_TRUE(run.status.ExitedWith(0)) << Describe(run);
  EXPECT_NE(run.output.find(kHeading), std::string::npos) << Describe(run);
  for (const OddBase& odd : cases) {
    EXPECT_EQ(ReadEntries(run_directory + "/" + odd.target), kShifted) << odd.label;
    EXPECT_EQ(ReadEntries(run_directory + "/" + odd.decoy), kFull) << odd.label;
  }
}

}  // namespace
}  // namespace tolvanex_test
