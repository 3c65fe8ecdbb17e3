// A random BBS, the same for the same seed: bases in a directory of the BBS ("msg", named
// relative or absolute) and in one elsewhere, reached by symbolic links; hard links; bases
// named twice or by a second spelling; odd names; last-read files of every small size; missing
// files and bases of another format. Some files hold one entry value repeated, as for users who
// never read a base.
//
//   TempDirectory bbs, elsewhere;
//   MakeRandomBbs(seed, bbs.path(), elsewhere.path());
//
// or, with the two directories made and removed for it:
//
//   RandomBbs tree(seed);
//   const Snapshot before = Take(tree.Roots());
#pragma once

#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {

struct RandomBbsOptions {
  // One more base whose last-read file is a hard link to another base's file of at least two
  // slots, whatever the seed draws.
  bool hard_link_always = false;
  // Two more bases whose last-read files are no regular files: a FIFO, and a symbolic link to
  // /dev/null.
  bool not_regular_files = false;
  // A first base whose last-read file holds 0 or 1 entries (and maybe a piece): a file a run
  // opens and leaves, before any other.
  bool few_slots_first = false;
};

// Fills the existing directory `bbs` (tarvix.dat, mbases.dat, msg/) and `elsewhere`. A
// relative `bbs` (".") is taken from the current directory, and the names in the BBS's
// records are then all relative too: for a directory deeper than an absolute name can reach.
void MakeRandomBbs(unsigned seed, const std::string& bbs, const std::string& elsewhere,
                   const RandomBbsOptions& options = {});

// A random BBS in two fresh directories: the BBS's own and one elsewhere.
struct RandomBbs {
  TempDirectory bbs;
  TempDirectory elsewhere;

  explicit RandomBbs(unsigned seed, const RandomBbsOptions& options = {}) {
    MakeRandomBbs(seed, bbs.path(), elsewhere.path(), options);
  }
  std::vector<std::string> Roots() const { return {bbs.path(), elsewhere.path()}; }
};

}  // namespace tolvanex_test
