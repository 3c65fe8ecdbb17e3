/*
 * Starts the programs in a BBS directory and turns what a run did into sets of paths that can be
 * compared. Names from the open log, the preview and the list go through ReachedPath, so different
 * spellings of one file end up as the same snapshot key. ReadOpenLog feeds OpenedToWork and
 * LastOpened; OpenedByRun uses the log or, without one, probes the files of the preview. Its
 * result is meant for ListDisagreements, which matches files by identity instead of by path.
 */
#include "support/program_runs.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/test_paths.h"

namespace tolvanex_test {

namespace {

// Cuts at the last slash: "/a/b/list" gives "/a/b". A path without a slash comes back whole, since
// rfind then returns npos.
std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The key of the snapshot for a path the list printed: the path it leads to, taken from the
// BBS's directory when relative or below the directory as the list spells it.
std::string KeyOf(const std::string& printed, const std::string& bbs,
                  const std::string& absolute_bbs) {
  // The slash in the prefix keeps "/srv/bbs2/x" from counting as below "/srv/bbs". The rest is
  // resolved from `bbs`, so a relative `bbs` still yields keys spelled as in the snapshots.
  if (printed.starts_with(absolute_bbs + "/")) {
    return ReachedPath(bbs, printed.substr(absolute_bbs.size() + 1));
  }
  return ReachedPath(bbs, printed);
}

}  // namespace

pty_harness::PlainRunResult RunList(const std::string& directory,
                                    const std::vector<std::string>& arguments,
                                    std::optional<uid_t> user) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.command = {kTolvanexListBinary};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.user = user;
  return pty_harness::RunPlain(options);
}

pty_harness::PlainRunResult RunKilledAt(const std::string& directory, const std::string& calls,
                                        long when, int limit_ms) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  options.input_bytes = "y";
  options.limit_ms = limit_ms;
  // The trace goes to /dev/null so that it does not mix with the error output RunPlain collects.
  // ProductBinary is used instead of ProductCommand: a wrapper's own system calls would otherwise
  // take part in the count. With calls "write" and when 3 the rule reads
  // inject=write:signal=KILL:when=3.
  options.command = {"strace",
                     "-f",
                     "-qq",
                     "-o",
                     "/dev/null",
                     "-e",
                     "inject=" + calls + ":signal=KILL:when=" + std::to_string(when),
                     "--",
                     pty_harness::ProductBinary()};
  return pty_harness::RunPlain(options);
}

RunOutcome RunAnsweringYes(const std::string& directory,
                           const std::vector<std::string>& environment) {
  std::vector<std::string> command;
  // PtyRun::Start takes no environment, so env sets the additions and then executes the rest of
  // the command, including any wrapper.
  if (!environment.empty()) {
    command.push_back("/usr/bin/env");
    command.insert(command.end(), environment.begin(), environment.end());
  }
  for (const std::string& word : pty_harness::ProductCommand()) command.push_back(word);
  pty_harness::PtyRun run(directory, {25, 80});
  RunOutcome outcome;
  // WaitFor searches on from its last match, so the cursor query has to be answered first and the
  // prompt awaited after it. On failure the status stays -1, and the destructor of `run` kills and
  // reaps a child still alive.
  if (!run.Start(command) || !run.AnswerCursorQuery(1, 1) || !run.WaitFor("(Y/N): ")) {
    outcome.output = "no prompt: " + run.Transcript();
    return outcome;
  }
  run.Send("y");
  const pty_harness::ExitStatus status = run.WaitForExit();
  // Read only after WaitForExit, which also drains what the child wrote last.
  outcome.output = run.Output();
  if (status.exited) outcome.status = status.code;
  return outcome;
}

pty_harness::PlainRunResult Shell(const std::string& directory, const std::string& script) {
  pty_harness::PlainRunOptions options;
  options.working_directory = directory;
  const char* path = std::getenv("PATH");
  // The list's directory comes first, so this build wins over another tolvanex-list on the PATH.
  // RunPlain replaces the inherited PATH with this one.
  options.environment = {"PATH=" + Directory(kTolvanexListBinary) + ":" +
                         (path != nullptr ? path : "/usr/bin:/bin")};
  // With pipefail a failing tolvanex-list shows in the status even when the last command of the
  // pipe succeeds.
  options.command = {"/bin/bash", "-c", "set -o pipefail; " + script};
  return pty_harness::RunPlain(options);
}

std::string ReadmeCommand(std::string_view start) {
  std::ifstream readme(std::string(kSourceDirectory) + "/README.md");
  bool in_example = false;
  std::string command;  // a command found, while its lines go on
  for (std::string line; std::getline(readme, line);) {
    const std::size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) continue;
    const std::string trimmed = line.substr(text);
    // Tested before the fence and the start, so a continuation line is taken as it stands,
    // indentation included: "a |" followed by "  b" returns both lines joined by a line end.
    if (!command.empty()) {
      command += "\n" + line;
    } else if (trimmed.starts_with("```")) {
      in_example = !in_example;
    } else if (in_example && trimmed.starts_with(start)) {
      command = trimmed;
    }
    // A line that ends in && or | goes on in the next one.
    if (!command.empty() && !command.ends_with("&&") && !command.ends_with("|")) return command;
  }
  // Reached at the end of the file: empty when nothing matched, or a command whose last line still
  // ended in && or |.
  return command;
}

std::vector<LoggedOpen> ReadOpenLog(const std::string& log) {
  std::vector<LoggedOpen> opens;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    LoggedOpen open;
    std::string flags;
    words >> flags >> open.outcome;
    // The flags are logged in octal; stoi throws when the field holds no number.
    open.flags = std::stoi(flags, nullptr, 8);
    // Takes the rest of the line, so a name with spaces inside stays whole.
    std::getline(words >> std::ws, open.path);
    open.path = Unescaped(open.path);  // a line end in a name is logged as \n
    opens.push_back(open);
  }
  return opens;
}

std::set<std::string> OpenedToWork(const std::vector<LoggedOpen>& opens, const std::string& bbs) {
  std::set<std::string> opened;
  const std::string config = ReachedPath(bbs, "tarvix.dat");
  for (const LoggedOpen& open : opens) {
    // The mask drops flags such as O_CLOEXEC before the access mode is compared. Write-only opens
    // do not count, nor do failed ones, whose outcome is minus the errno value.
    if ((open.flags & O_ACCMODE) != O_RDWR || open.outcome < 0) continue;
    const std::string path = ReachedPath(bbs, open.path);
    // The configuration file is compared by its resolved path, so a link to it is left out as
    // well.
    if (path.empty() || path == config || path.ends_with("/mbases.dat")) continue;
    opened.insert(path);
  }
  return opened;
}

std::string LastOpened(const std::vector<LoggedOpen>& opens, const std::string& bbs) {
  const std::string config = ReachedPath(bbs, "tarvix.dat");
  std::string last;
  for (const LoggedOpen& open : opens) {
    // Unlike OpenedToWork, this counts opens for reading only too, since a run can stop at a file
    // it merely read.
    if (open.outcome < 0 || open.path.starts_with("/dev/") || open.path.starts_with("/proc/")) {
      continue;
    }
    const std::string path = ReachedPath(bbs, open.path);
    if (!path.empty() && path != config && !path.ends_with("/mbases.dat")) last = path;
  }
  return last;
}

std::set<std::string> OpenedByRun(bool logged, const std::string& log, const std::string& bbs,
                                  const Preview& preview) {
  if (logged) return OpenedToWork(ReadOpenLog(log), bbs);
  std::set<std::string> opened;
  for (const PreviewRecord& record : preview.records) {
    if (record.word != "leave as it is") continue;
    // On a read-only file system the run's open falls back to reading: nothing it can change.
    // An overlay whose upper layer is read-only says "rw" and refuses only the open itself,
    // which then changes nothing either (a copy-up that cannot be made is not begun).
    const std::string path = ReachedPath(bbs, record.name);
    struct statvfs volume;
    if (statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) continue;
    // Only whether the open succeeds matters. Without O_CREAT or O_TRUNC it leaves the file as it
    // was, and an empty path, from a name that leads nowhere, fails here and is dropped.
    const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) continue;
    close(descriptor);
    opened.insert(path);
  }
  return opened;
}

std::string ListDisagreements(const std::string& list_output, const std::string& bbs,
                              const std::string& absolute_bbs, const Snapshot& before,
                              const Snapshot& after, const std::set<std::string>& opened) {
  std::ostringstream text;
  std::map<Identity, std::string> named;  // per file after the run, the path the list gave
  std::istringstream paths(list_output);
  // Splitting at NUL keeps names that contain a line end whole.
  for (std::string printed; std::getline(paths, printed, '\0');) {
    const std::string key = KeyOf(printed, bbs, absolute_bbs);
    const auto found = after.find(key);
    if (key.empty() || found == after.end() || found->second.type != 'f') {
      text << "  the list names " << printed << ", no file of the trees\n";
      continue;
    }
    // emplace keeps the first entry when the identity is already there, so `earlier` still holds
    // the first spelling for the message.
    const auto [earlier, first] = named.emplace(found->second.identity, printed);
    if (!first)
      text << "  the list names one file twice: " << earlier->second << ", " << printed << "\n";
  }
  // What the run worked on: the files it changed and those of 0 or 1 slots it opened.
  std::map<Identity, std::string> worked;
  // Both maps use identities from after the run, so a changed file with two hard links counts
  // once. A path gone after the run has no such identity and is skipped.
  for (const std::string& path : ChangedPaths(before, after)) {
    if (after.contains(path)) worked.emplace(after.at(path).identity, path);
  }
  for (const std::string& path : opened) {
    // The size is taken from before the run because a repair shortens the file: one of 8 bytes,
    // two slots, ends with 4 and would then pass for a one-slot file. Longer files that were
    // opened but not changed do not count as worked on.
    if (before.contains(path) && before.at(path).content.size() < 8 && after.contains(path)) {
      worked.emplace(after.at(path).identity, path);
    }
  }
  for (const auto& [identity, path] : worked) {
    if (!named.contains(identity))
      text << "  the run worked on " << path << ", the list does not name it\n";
  }
  for (const auto& [identity, path] : named) {
    if (!worked.contains(identity))
      text << "  the list names " << path << ", the run did not work on it\n";
  }
  return text.str();
}

}  // namespace tolvanex_test
