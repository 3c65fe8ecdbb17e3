// What a set of directory trees holds, to tell what a run or a restore changed in them.
//
//   const Snapshot before = Take({bbs, elsewhere});
//   ... run ...
//   EXPECT_EQ(Take({bbs, elsewhere}), before) << Differences(before, Take({bbs, elsewhere}));
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tolvanex_test {

using Identity = std::pair<dev_t, ino_t>;

// Per path (as reached from its root): the type and bytes or link target, the link count, the
// inode it shares with other paths, and mtime and ctime, which a reader never changes.
struct Entry {
  char type = '?';      // 'f' file, 'l' symbolic link, 'd' directory, 'o' other
  std::string content;  // bytes of a file, target of a symbolic link
  nlink_t links = 0;
  std::string shared_with;  // the first path of the trees with the same inode, for hard links
  Identity identity{};
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// Every path under the roots (not the roots themselves). A root may be relative, as for a
// directory nested deeper than an absolute name can reach.
Snapshot Take(const std::vector<std::string>& roots);

// The same without times and inode numbers: what a restore must give back (tar writes the
// files anew, and a copy-up gives them new inodes).
Snapshot WithoutTimes(Snapshot snapshot);

// The same without link counts and shared inodes: what a restore can give back where the run
// had to split hard links (an overlay copies a file of its lower layer up by the name opened).
Snapshot WithoutLinks(Snapshot snapshot);

// The snapshot without the named paths (files that a step of the test added on purpose).
Snapshot Without(Snapshot snapshot, const std::vector<std::string>& paths);

// Each path gone, changed or new, one a line.
std::string Differences(const Snapshot& expected, const Snapshot& actual);

}  // namespace tolvanex_test
