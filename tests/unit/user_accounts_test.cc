// A user's name read from a user list of /etc/passwd's form: the first line for the number
// names it, lines that name nobody (comments, entries pulled from a network service, broken
// numbers) never do, and a list that cannot be read leaves the number alone.
#include "platform/user_accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/bbs_fixture.h"

namespace {

using tolvanex_test::TempDirectory;

struct Case {
  std::string list;
  std::uint32_t user;
  const char* name;  // nullptr: no name, the number stands
};

std::string Padding(std::size_t bytes) { return std::string(bytes, 'p'); }

TEST(NameInUserList, TakesTheFirstLineThatNamesTheNumber) {
  const std::string long_name(255, 'n');
  // 1020 bytes: the entry after it straddles the first 1024 bytes, which the list is read by.
  const std::string long_line = "filler:x:7:7:" + Padding(996) + ":/:/bin/sh\n";
  const Case cases[] = {
      {"root:x:0:0:root:/root:/bin/bash\nbbs:x:1000:1000::/home/bbs:/bin/sh\n", 1000, "bbs"},
      {"root:x:0:0:root:/root:/bin/bash\nbbs:x:1000:1000::/home/bbs:/bin/sh\n", 0, "root"},
      {"root:x:0:0:root:/root:/bin/bash\nbbs:x:1000:1000::/home/bbs:/bin/sh\n", 100, nullptr},
      {"bbs:x:1000:1000::/home/bbs:/bin/sh\nsysop:x:1000:1000::/:/bin/sh\n", 1000, "bbs"},
      {"bbs:x:10000:1:::\nsysop:x:1000:1:::\n", 1000, "sysop"},  // a number, not a prefix
      {"bbs:x:100:1:::\nsysop:x:1000:1:::\n", 1000, "sysop"},
      {"bbs:x:1000", 1000, nullptr},            // the number's field never ends
      {"bbs:x:1000:", 1000, "bbs"},             // the last line without its line end
      {"bbs:1000:1:1000:::\n", 1000, nullptr},  // the number is the third field
      {"bbs:x:1000x:1:::\n", 1000, nullptr},
      {"bbs:x::1:::\n", 0, nullptr},
      {"bbs:x:4294967296:1:::\n", 0, nullptr},            // past 32 bits, not wrapped round
      {"bbs:x:18446744073709551616:1:::\n", 0, nullptr},  // nor past 64
      {"bbs:x:4294967295:1:::\n", 4294967295u, "bbs"},
      {"#bbs:x:1000:1:::\n", 1000, nullptr},
      {"+bbs:x:1000:1:::\n", 1000, nullptr},
      {"-bbs:x:1000:1:::\n", 1000, nullptr},
      {":x:1000:1:::\n", 1000, nullptr},
      {"#comment with: colons:1000:\nbbs:x:1000:1:::\n", 1000, "bbs"},
      {"a:x:1:1:gecos with 1000:/:/bin/sh\nbbs:x:1000:1:::\n", 1000, "bbs"},
      {long_line + "bbs:x:1000:1:::\n", 1000, "bbs"},
      {long_line, 7, "filler"},
      {long_name + ":x:1000:1:::\n", 1000, long_name.c_str()},
      {long_name + "n:x:1000:1:::\nbbs:x:1000:1:::\n", 1000, "bbs"},  // too long to name
      {"", 0, nullptr},
  };
  TempDirectory directory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.size() > 80
                     ? c.list.substr(0, 40) + "... (" + std::to_string(c.list.size()) + " bytes)"
                     : c.list);
    ASSERT_TRUE(directory.WriteFile("passwd", c.list));
    CountedString name = CountedFromText("untouched");
    const bool named = NameInUserList(directory.File("passwd").c_str(), c.user, name);
    EXPECT_EQ(named, c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_EQ(TextOf(name), c.name);
    }
  }
}

TEST(NameInUserList, AListThatCannotBeReadNamesNobody) {
  TempDirectory directory;
  ASSERT_EQ(mkdir(directory.File("passwd").c_str(), 0755), 0);
  CountedString name;
  EXPECT_FALSE(NameInUserList(directory.File("passwd").c_str(), 0, name));
  EXPECT_FALSE(NameInUserList(directory.File("missing").c_str(), 0, name));
}

}  // namespace
