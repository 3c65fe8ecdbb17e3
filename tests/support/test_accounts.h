// A user and a group made for one test (as root) and removed after it, however it ends.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace tolvanex_test {

struct TestUser {
  std::string name;
  bool made = false;
  explicit TestUser(std::string user_name, const std::string& options = "")
      : name(std::move(user_name)) {
    // -M makes no home directory and -N no group of the user's name, so userdel has only the
    // account to undo.
    made = std::system(("useradd -M -N " + options + " " + name + " 2>/dev/null").c_str()) == 0;
  }
  ~TestUser() {
    // A name already taken makes useradd fail, so an account that was there before stays.
    if (made) std::system(("userdel " + name + " 2>/dev/null").c_str());
  }
  // A copy's end would delete the account while the original still needs it.
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;
  uid_t Uid() const { return getpwnam(name.c_str())->pw_uid; }
};

struct TestGroup {
  std::string name;
  bool made = false;
  explicit TestGroup(std::string group_name) : name(std::move(group_name)) {
    made = std::system(("groupadd " + name + " 2>/dev/null").c_str()) == 0;
  }
  ~TestGroup() {
    // groupdel refuses a user's primary group: declare the group before such a TestUser, so that
    // it is destroyed after it.
    if (made) std::system(("groupdel " + name + " 2>/dev/null").c_str());
  }
  TestGroup(const TestGroup&) = delete;
  TestGroup& operator=(const TestGroup&) = delete;
  // The group must exist when this is called.
  gid_t Gid() const { return getgrnam(name.c_str())->gr_gid; }
};

}  // namespace tolvanex_test
