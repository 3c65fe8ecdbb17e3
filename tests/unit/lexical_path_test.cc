// The name made absolute on paper, against which the preview decides whether to show "->".
#include "platform/lexical_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tolvanex_test {
namespace {

TEST(LexicalAbsolute, FoldsDotsAndSlashesWithoutLookingAtTheDisk) {
  struct Case {
    const char* directory;
    const char* name;
    const char* absolute;
  } const cases[] = {
      {"/bbs", "msgs/general.sql", "/bbs/msgs/general.sql"},
      {"/bbs", "msgs/./general.sql", "/bbs/msgs/general.sql"},
      {"/bbs", "msgs//general.sql", "/bbs/msgs/general.sql"},
      {"/bbs", "./msgs/../msgs/general.sql", "/bbs/msgs/general.sql"},
      {"/bbs", "../other/x.sql", "/other/x.sql"},
      {"/bbs", "../../../x.sql", "/x.sql"},  // nothing above the root
      {"/bbs", "/abs//msgs/./x.sql", "/abs/msgs/x.sql"},
      {"/", "x.sql", "/x.sql"},
      {"/bbs", "..", "/"},
      {"/bbs", "", "/bbs"},
  };
  for (const Case& c : cases) {
    char absolute[kResolvedPathRoom];
    ASSERT_TRUE(LexicalAbsolute(c.directory, c.name, absolute)) << c.name;
    EXPECT_EQ(std::string(absolute), c.absolute) << c.directory << " + " << c.name;
  }
}

TEST(LexicalAbsolute, RefusesWhatWouldNotFit) {
  const std::string directory = "/" + std::string(kResolvedPathRoom - 10, 'd');
  char absolute[kResolvedPathRoom];
  EXPECT_TRUE(LexicalAbsolute(directory, "x.sql", absolute));
  EXPECT_FALSE(LexicalAbsolute(directory, "general.sql", absolute));
}

// The directory whose lock guards the base list against a copy saved in its place.
TEST(DirectoryPart, IsWhatStandsBeforeTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"data/mbases.dat", "data"},  {"/bbs/data/mbases.dat", "/bbs/data"},
      {"data//mbases.dat", "data"}, {"mbases.dat", "."},
      {"/mbases.dat", "/"},         {"//mbases.dat", "/"},
      {"./mbases.dat", "."},        {"../data/mbases.dat", "../data"},
  };
  for (const auto& [name, directory] : cases) {
    EXPECT_EQ(DirectoryPart(name), directory) << name;
  }
}

TEST(LiesOutside, TellsFilesUnderTheDirectoryFromTheRest) {
  struct Case {
    const char* directory;  // "": no absolute name
    const char* path;
    bool outside;
  } const cases[] = {
      {"/bbs", "/bbs/msgs/general.sql", false},
      {"/bbs", "/bbs", false},
      {"/bbs", "/bbs2/msgs/general.sql", true},  // a sibling that shares the first letters
      {"/bbs", "/live/msgs/general.sql", true},
      {"/bbs", "/general.sql", true},
      {"/", "/anything/x.sql", false},
      {"", "msgs/general.sql", false},
      {"", "msgs/../general.sql", false},
      {"", "./msgs/./general.sql", false},
      {"", "../general.sql", true},
      {"", "msgs/../../bbs/general.sql", true},  // climbs out, whatever it comes back to
      {"", "/live/msgs/general.sql", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LiesOutside(c.directory, c.path), c.outside) << c.directory << " | " << c.path;
  }
}

}  // namespace
}  // namespace tolvanex_test
