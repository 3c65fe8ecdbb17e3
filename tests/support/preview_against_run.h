// The preview of tolvanex-list -l read back, and held against what a run did: per record, the
// word the preview gave (repair, leave as it is, skip, pass over, stop with a status) must be
// what the run did with the file that record's name reaches, judged by the bytes of every file
// before and after the run and by the model of the shift.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {

struct PreviewRecord {
  long record = 0;
  std::string word;    // "repair", "leave as it is", "skip", "pass over"
  std::string name;    // as the run builds it, escapes undone
  std::string detail;  // after the name's ": " (the slots, the reason, the earlier record)
  long earlier = 0;    // for "pass over": the record whose file it is
  std::string line;
};

struct Preview {
  std::vector<PreviewRecord> records;
  std::optional<int> stop_status;  // a "stop:" line: the status a run would end with
  std::string stop_name;           // the file it names, escapes undone
  std::string stop_line;
  // The line under it: how many files a run repairs before that stop.
  std::optional<long> repaired_before_stop;
};

Preview ParsePreview(const std::string& output);

// The preview's and the list's escapes undone: \\, \n and \xNN.
std::string Unescaped(const std::string& text);

// The model of a repair: entries move one slot toward the start, the first is dropped and the
// file ends one entry shorter (a trailing piece goes too); a file of 0 or 1 entries is left.
Bytes ShiftedOnce(const Bytes& bytes);

// Where the run's name `name`, opened in the directory `bbs` (absolute, or "." for the current
// one), leads, with every symbolic link followed: the path under the same spelling as the
// snapshot's keys. Empty when it leads nowhere.
std::string ReachedPath(const std::string& bbs, const std::string& name);

struct RunOutcome {
  int status = -1;     // the exit status; -1: it did not exit
  std::string output;  // what it wrote, for the error stop's line
};

// Every disagreement between the preview and the run, one a line; empty when they agree.
// `before` and `after` are snapshots of every tree the BBS reaches, taken just before and just
// after the run, without the files the test itself added.
std::string Disagreements(const Preview& preview, const std::string& bbs, const Snapshot& before,
                          const Snapshot& after, const RunOutcome& run);

// The files (by snapshot path) that the run changed.
std::set<std::string> ChangedPaths(const Snapshot& before, const Snapshot& after);

}  // namespace tolvanex_test
