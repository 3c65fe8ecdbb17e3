// One file reached by several base records is shifted once per run, whatever leads there: the
// same record twice, a symbolic link, a hard link, two spellings of one path. The preview of
// tolvanex-list says the same beforehand, record by record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

// One way for several base records to lead to one file. `verdicts` runs parallel to `bases`: entry
// i is the word expected for record i, so both lists must keep the same length and order.
struct Layout {
  const char* what;
  // Base records as (BaseFileName, BasePath); a path is relative to the BBS directory.
  std::vector<std::pair<std::string, std::string>> bases;
  void (*links)(const std::string& msg);  // made beside msg/general.sql and msg/other.sql
  std::vector<std::string> verdicts;      // the preview's word for each record, in order
};

void NoLinks(const std::string&) {}
// The target is a bare name, which the system resolves from the link's own directory, so the link
// holds wherever the temporary directory lies.
void SymbolicLink(const std::string& msg) {
  ASSERT_EQ(symlink("general.sql", (msg + "alias.sql").c_str()), 0);
}
// Unlike the symbolic link's target, the existing name is resolved from the test's own working
// directory, so it needs the full path.
void HardLink(const std::string& msg) {
  ASSERT_EQ(link((msg + "general.sql").c_str(), (msg + "alias.sql").c_str()), 0);
}

// The first record to reach the shared file gets "repair", even when it is the link, and the later
// one "pass over". `other` is a separate file in each layout and must still be repaired.
std::vector<Layout> Layouts() {
  return {
      {"the same record twice",
       {{"general", "msg/"}, {"other", "msg/"}, {"general", "msg/"}},
       NoLinks,
       {"repair", "repair", "pass over"}},
      {"a symbolic link after the file",
       {{"general", "msg/"}, {"other", "msg/"}, {"alias", "msg/"}},
       SymbolicLink,
       {"repair", "repair", "pass over"}},
      {"a symbolic link before the file",
       {{"alias", "msg/"}, {"other", "msg/"}, {"general", "msg/"}},
       SymbolicLink,
       {"repair", "repair", "pass over"}},
      {"a hard link",
       {{"general", "msg/"}, {"alias", "msg/"}, {"other", "msg/"}},
       HardLink,
       {"repair", "pass over", "repair"}},
      {"two spellings of one path",
       {{"general", "msg/./"}, {"other", "msg/"}, {"general", "msg/"}},
       NoLinks,
       {"repair", "repair", "pass over"}},
  };
}

// The word after "record N: " on each record line of the preview.
std::vector<std::string> Verdicts(const std::string& preview) {
  std::vector<std::string> verdicts;
  std::size_t start = 0;
  // Only text ended by a newline counts as a line; an unfinished last line is not looked at.
  for (std::size_t end; (end = preview.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = preview.substr(start, end - start);
    if (!line.starts_with("record ")) continue;
    const std::size_t word = line.find(": ") + 2;
    // This verdict holds a space, so cutting at the next space would give just "pass". For "record
    // 1: repair x" the word starts at 10 and the next space is at 16, which yields "repair".
    const bool pass_over = line.compare(word, 9, "pass over") == 0;
    verdicts.push_back(pass_over ? "pass over" : line.substr(word, line.find(' ', word) - word));
  }
  return verdicts;
}

class OncePerFile : public ::testing::TestWithParam<Layout> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Layout;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.what; }

TEST_P(OncePerFile, EachFileIsShiftedOnceAndThePreviewSaysSoFirst) {
  const Layout& layout = GetParam();
  TempDirectory bbs;
  const std::string msg = bbs.File("msg") + "/";
  ASSERT_EQ(mkdir(msg.c_str(), 0755), 0);
  WriteConfig(bbs.File("tarvix.dat"), "");
  std::vector<BaseSpec> bases;
  for (const auto& [file_name, path] : layout.bases) bases.push_back({file_name, path, 1});
  WriteBaseList(bbs.File("mbases.dat"), bases);
  WriteFileBytes(msg + "general.sql", EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));
  WriteFileBytes(msg + "other.sql", EntryBytes({"1111", "2222", "3333"}));
  // The files must exist by now, since a hard link needs its target. A failed assertion in the
  // helper returns from the helper alone, not from this test.
  layout.links(msg);

  pty_harness::PlainRunOptions list;
  list.working_directory = bbs.path();
  list.command = {kTolvanexListBinary, "-l"};
  const pty_harness::PlainRunResult preview = pty_harness::RunPlain(list);
  EXPECT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(Verdicts(preview.output), layout.verdicts) << preview.output;

  pty_harness::PlainRunOptions run;
  run.working_directory = bbs.path();
  run.input_bytes = "y";
  const pty_harness::PlainRunResult repair = pty_harness::RunPlain(run);
  EXPECT_TRUE(repair.status.ExitedWith(0)) << repair.status.Describe() << repair.errors;
  EXPECT_TRUE(repair.output.ends_with("Y\n\n* Processing last read pointers ...\n"))
      << repair.output;

  // One shift drops AAAA alone; a second would leave only CCCC and DDDD. As the preview ran
  // before, this also shows that it shifted nothing.
  EXPECT_EQ(ReadEntries(msg + "general.sql"), (Entries{"BBBB", "CCCC", "DDDD"}));
  EXPECT_EQ(ReadEntries(msg + "other.sql"), (Entries{"2222", "3333"}));
  struct stat status;
  // lstat does not follow links, so a symbolic link put in the file's place would show here, where
  // stat would report the file behind it.
  ASSERT_EQ(lstat((msg + "general.sql").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode)) << "the file itself stays a file";
}

INSTANTIATE_TEST_SUITE_P(Layouts, OncePerFile, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& layout_info) {
                           // Test names may not hold spaces, so the index stands in for `what`:
                           // Layout1 is the symbolic link after the file.
                           return "Layout" + std::to_string(layout_info.index);
                         });

}  // namespace
}  // namespace tolvanex_test
