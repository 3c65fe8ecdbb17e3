// The two programs run on a BBS the way a sysop runs them: the preview and the list, the run
// answered y in a terminal, and the README's backup and restore lines; and the list held
// against what the run did.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/preview_against_run.h"
#include "support/pty_harness.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {

// tolvanex-list with `arguments` in `directory`, as `user` when given (needs root).
pty_harness::PlainRunResult RunList(const std::string& directory,
                                    const std::vector<std::string>& arguments,
                                    std::optional<uid_t> user = std::nullopt);

// tolvanex in a pseudo-terminal in `directory`, answered y; `environment` ("NAME=value") is
// added to the test's own.
RunOutcome RunAnsweringYes(const std::string& directory,
                           const std::vector<std::string>& environment = {});

// tolvanex in `directory`, answered y, killed by strace at its `when`-th call of `calls` (a set
// of system call names): that call is not made, every one before it is. Waited for
// `limit_ms` at the most.
pty_harness::PlainRunResult RunKilledAt(const std::string& directory, const std::string& calls,
                                        long when, int limit_ms);

// A shell command line in `directory`, with tolvanex-list found by its name.
pty_harness::PlainRunResult Shell(const std::string& directory, const std::string& script);

// The README's command line (in one of its examples) that starts with `start`, as written
// there; empty when there is none.
std::string ReadmeCommand(std::string_view start);

// One line of the fault library's open log (tests/faults/fault_preload.cc).
struct LoggedOpen {
  int flags = 0;
  int outcome = 0;  // the descriptor, or minus the errno value
  std::string path;
};
std::vector<LoggedOpen> ReadOpenLog(const std::string& log);

// The files a run opened for reading and writing, as the paths their names reach from `bbs`;
// the two BBS files left out. (A file a run may only read, on a read-only file system, is not
// among them: a restore could not write it back.)
std::set<std::string> OpenedToWork(const std::vector<LoggedOpen>& opens, const std::string& bbs);

// The files a run opened for reading and writing by its open log, when `logged`; else, where
// no log could be kept, the preview's "leave as it is" files that can be opened for writing
// (those it changed are known by their bytes).
std::set<std::string> OpenedByRun(bool logged, const std::string& log, const std::string& bbs,
                                  const Preview& preview);

// The last file the run opened, as the path its name reaches from `bbs` (the two BBS files
// left out): where a run that stopped, stopped. Empty when it opened none.
std::string LastOpened(const std::vector<LoggedOpen>& opens, const std::string& bbs);

// Every disagreement between the list's output (-0: paths ended by NUL) and the run, one a
// line: a file named twice (the same file after the run, by any name), and a file named that
// the run neither changed nor opened while it held 0 or 1 slots, or the other way round.
// `opened` are the paths the run opened to work on. `absolute_bbs` is how the list spells the
// directory that `bbs` names (the same, unless `bbs` is relative).
std::string ListDisagreements(const std::string& list_output, const std::string& bbs,
                              const std::string& absolute_bbs, const Snapshot& before,
                              const Snapshot& after, const std::set<std::string>& opened);

}  // namespace tolvanex_test
