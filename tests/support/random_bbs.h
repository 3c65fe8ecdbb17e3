// A random BBS tree per seed, and snapshots of trees to compare before and after a step.
//
//   RandomBbs tree(seed);                 // tree.bbs holds tarvix.dat, mbases.dat, msg/
//   const Snapshot before = Take(tree.Roots());
//   ... run ...
//   EXPECT_EQ(Take(tree.Roots()), before) << Differences(before, Take(tree.Roots()));
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"

namespace tolvanex_test {

// What a tree holds: per path the type and bytes or link target, the link count, the first
// path of the trees with the same inode (hard links), and mtime and ctime, which a reader
// never changes.
struct Entry {
  char type = '?';
  std::string content;  // bytes of a file, target of a symbolic link
  nlink_t links = 0;
  std::string shared_with;
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const std::vector<std::string>& roots);
// The same without times: what a restore must give back (tar writes the files anew).
Snapshot WithoutTimes(Snapshot snapshot);
// The paths that are gone, changed or new, one a line, for failure messages.
std::string Differences(const Snapshot& expected, const Snapshot& actual);

// A random BBS: bases in a directory of the BBS (named relative or absolute) and in one
// elsewhere, reached by symbolic links; hard links; bases named twice or by a second
// spelling; odd names; files of every small size, some of one entry value repeated (as for
// users who never read a base); missing files and bases of another format.
struct RandomBbs {
  TempDirectory bbs;
  TempDirectory elsewhere;

  explicit RandomBbs(unsigned seed);
  std::vector<std::string> Roots() const { return {bbs.path(), elsewhere.path()}; }
};

}  // namespace tolvanex_test
