// The name made absolute on paper, against which the preview decides whether to show "->".
#include "platform/lexical_path.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tolvanex_test
