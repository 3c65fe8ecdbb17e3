/*
 * Reads a preview's text into records and a stop, and holds them against what a run did to the
 * files and how it ended. ParsePreview's result goes to Disagreements, which resolves each name
 * with ReachedPath, counts the repairs per inode, replays them with ShiftedOnce on the contents of
 * the first snapshot and compares the outcome with the second. The answer is one line of text per
 * disagreement, empty when all agrees. ReachedPath asks the live file system, so the tree must
 * still be there, and the paths it gives must be spelled like the snapshots' keys.
 */
#include "support/preview_against_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

namespace tolvanex_test {

namespace {

// Each word keeps its closing space, so a match takes the separator off along with it. No word
// begins another, so their order does not matter.
constexpr const char* kWords[] = {"repair ", "leave as it is ", "skip ", "pass over "};

Bytes BytesOfEntry(const Entry& entry) { return Bytes(entry.content.begin(), entry.content.end()); }

std::string ShortName(const std::string& path) {
  const std::size_t slash = path.rfind("/msg/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// An "\xHH" gives one byte, "\n" a line end, and a backslash before another character that
// character itself. A lone backslash at the end stays. An "\x" with fewer than two characters
// after it counts as an escaped "x".
std::string Unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
    } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      // With the loop's own step this passes all four characters of the escape.
      i += 3;
    } else {
      plain += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    }
  }
  return plain;
}

Preview ParsePreview(const std::string& output) {
  Preview preview;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("stop: ")) {
      // The last match counts, as the reason earlier in the line is free text; 12 is the length of
      // "with status ".
      const std::size_t at = line.rfind("with status ");
      if (at != std::string::npos) preview.stop_status = std::stoi(line.substr(at + 12));
      preview.stop_name = Unescaped(line.substr(6, line.find(": ", 6) - 6));
      preview.stop_line = line;
      continue;
    }
    // A count of 0 is set only by this line, so Disagreements can tell "none" from a count that
    // was never printed.
    if (line == "  a run changes no file before this stop") preview.repaired_before_stop = 0;
    if (line.starts_with("  a run repairs ") && !preview.stop_line.empty()) {
      preview.repaired_before_stop = std::stol(line.substr(16));
    }
    if (!line.starts_with("record ")) continue;
    PreviewRecord record;
    record.line = line;
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    // In "record 12: skip ..." the colon is at 9, so two characters from 7 on give 12.
    record.record = std::stol(line.substr(7, colon - 7));
    std::string rest = line.substr(colon + 2);
    for (const char* word : kWords) {
      if (!rest.starts_with(word)) continue;
      record.word = std::string(word, std::string(word).size() - 1);
      rest = rest.substr(std::string(word).size());
      break;
    }
    // The last ": " divides name from detail: "msg/append.sql: append-only" gives "msg/append.sql"
    // and "append-only".
    const std::size_t detail = rest.rfind(": ");
    std::string name = detail == std::string::npos ? rest : rest.substr(0, detail);
    if (detail != std::string::npos) record.detail = rest.substr(detail + 2);
    if (const std::size_t arrow = name.find(" -> "); arrow != std::string::npos) {
      name = name.substr(0, arrow);
    }
    record.name = Unescaped(name);
    if (const std::size_t at = record.detail.rfind("as record "); at != std::string::npos) {
      record.earlier = std::stol(record.detail.substr(at + 10));
    }
    preview.records.push_back(record);
  }
  return preview;
}

// Drops the first 4-byte entry and any stray bytes at the end: 14 bytes are three entries, and
// bytes 4 to 11 remain. With fewer than two entries nothing changes, stray bytes included.
Bytes ShiftedOnce(const Bytes& bytes) {
  const std::size_t entries = bytes.size() / 4;
  if (entries < 2) return bytes;
  return Bytes(bytes.begin() + 4, bytes.begin() + static_cast<std::ptrdiff_t>(entries * 4));
}

// Follows symbolic links by hand, the last component's too. Empty when a component is missing, a
// link cannot be read or more than 40 links are met, which ends a link loop.
std::string ReachedPath(const std::string& bbs, const std::string& name) {
  // Components still to walk, last first, and the path walked so far.
  std::vector<std::string> pending;
  auto push_components = [&](const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path + "/") {
      if (c != '/') {
        part += c;
      } else if (!part.empty()) {
        parts.push_back(part);
        part.clear();
      }
    }
    // Stored in reverse, so the back is the next component and a link's target is walked before
    // what follows the link in the name.
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  std::string walked = name.starts_with("/") ? "" : bbs;
  push_components(name);
  for (int links = 0; !pending.empty();) {
    const std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      const std::size_t slash = walked.rfind('/');
      walked = slash == std::string::npos ? walked + "/.." : walked.substr(0, slash);
      continue;
    }
    const std::string next = walked + "/" + part;
    struct stat status;
    if (lstat(next.c_str(), &status) != 0) return "";
    if (!S_ISLNK(status.st_mode)) {
      walked = next;
      continue;
    }
    if (++links > 40) return "";
    char target[4096];
    const ssize_t length = readlink(next.c_str(), target, sizeof target);
    if (length <= 0) return "";
    // readlink writes no closing NUL, so the length has to come from its result.
    const std::string to(target, static_cast<std::size_t>(length));
    // A relative target goes on from the directory holding the link, which is why walked has not
    // taken in the link's own name.
    if (to.starts_with("/")) walked = "";
    push_components(to);
  }
  return walked;
}

// Looks only at regular files of the first snapshot: one that is gone counts as changed, a new one
// does not.
std::set<std::string> ChangedPaths(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> changed;
  for (const auto& [path, entry] : before) {
    const auto found = after.find(path);
    if (entry.type == 'f' && (found == after.end() || found->second.content != entry.content)) {
      changed.insert(path);
    }
  }
  return changed;
}

std::string Disagreements(const Preview& preview, const std::string& bbs, const Snapshot& before,
                          const Snapshot& after, const RunOutcome& run) {
  std::ostringstream text;
  // Per file after the run (its paths share an inode then), how many records repair it.
  std::map<Identity, int> repairs;
  std::map<long, std::string> reached;  // per record, the path its name leads to
  for (const PreviewRecord& record : preview.records) {
    const std::string path = ReachedPath(bbs, record.name);
    // Kept for later "pass over" records, which refer back to this one by number.
    reached[record.record] = path;
    const auto found = after.find(path);
    const bool file = !path.empty() && found != after.end() && found->second.type == 'f';
    if (record.word == "repair") {
      if (!file) {
        text << "  " << record.line << ": no file there after the run\n";
        continue;
      }
      // Counted per inode: two records that reach one file by different hard links make its
      // expected contents shift twice.
      ++repairs[found->second.identity];
    } else if (record.word == "pass over") {
      // The same file when the preview was taken. (Not always after the run: on an overlay,
      // the repair's copy-up splits a hard link of the lower layer.)
      const auto name_before = before.find(path);
      const auto earlier = before.find(reached[record.earlier]);
      if (!file || name_before == before.end() || earlier == before.end() ||
          earlier->second.identity != name_before->second.identity) {
        text << "  " << record.line << ": not the file of record " << record.earlier << "\n";
      }
    } else if (record.word == "leave as it is") {
      // Eight bytes are two slots, the least a shift changes.
      if (!file || before.at(path).content.size() >= 8) {
        text << "  " << record.line << ": not a file of 0 or 1 slots\n";
      }
    } else if (record.word != "skip") {
      text << "  " << record.line << ": a word the test does not know\n";
    }
  }
  for (const auto& [path, entry] : before) {
    if (entry.type != 'f') continue;
    const auto found = after.find(path);
    if (found == after.end()) {
      text << "  " << ShortName(path) << ": gone after the run\n";
      continue;
    }
    // A file no record repairs is shifted 0 times, so a change the preview did not announce shows
    // up here too. Two repairs turn AAAA BBBB CCCC into CCCC.
    Bytes expected = BytesOfEntry(entry);
    const int times =
        repairs.contains(found->second.identity) ? repairs.at(found->second.identity) : 0;
    for (int i = 0; i < times; ++i) expected = ShiftedOnce(expected);
    if (BytesOfEntry(found->second) != expected) {
      const Bytes actual = BytesOfEntry(found->second);
      text << "  " << ShortName(path) << ": " << entry.content.size() << " bytes before, "
           << actual.size() << " after the run; the preview repairs it " << times
           << (times == 1 ? " time" : " times")
           << (actual == ShiftedOnce(BytesOfEntry(entry)) ? ", the run shifted it once" : "")
           << "\n";
    }
  }
  // Under a stop: the files a run changes before it, each once, however many names reach it.
  if (preview.stop_status) {
    // A set of inodes, so a file changed under two names counts once.
    std::set<Identity> changed;
    for (const std::string& path : ChangedPaths(before, after)) {
      if (const auto found = after.find(path); found != after.end()) {
        changed.insert(found->second.identity);
      }
    }
    if (!preview.repaired_before_stop) {
      text << "  no count of the files repaired under the stop line\n";
    } else if (*preview.repaired_before_stop != static_cast<long>(changed.size())) {
      text << "  the preview says a run repairs " << *preview.repaired_before_stop
           << " files before its stop; the run changed " << changed.size() << "\n";
    }
  }
  // No stop line means the run must end with status 0.
  const int predicted = preview.stop_status.value_or(0);
  if (run.status != predicted) {
    text << "  the run ended with " << run.status << ", the preview predicts " << predicted
         << (preview.stop_line.empty() ? " (no stop line)" : " (" + preview.stop_line + ")")
         << "\n";
  } else if (predicted == 1) {
    // Status 1 is a guard's stop (a BBS file unopenable or reached, a lock held): no error stop.
    if (run.output.find("Runtime error ") != std::string::npos) {
      text << "  the run's status is 1, a guard's, but it wrote an error stop\n";
    }
  } else if (predicted != 0 && run.output.find("Runtime error " + std::to_string(predicted) +
                                               " ") == std::string::npos) {
    // The space after the number in the text searched for keeps status 6 from matching an error
    // 62.
    text << "  the run's status is " << predicted << " but it wrote no error stop\n";
  }
  return text.str();
}

}  // namespace tolvanex_test
