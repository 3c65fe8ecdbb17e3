/*
 * Reads directory trees into a map by path and compares two such maps. Take fills the entries; the
 * functions that leave something out work on their own copy, so the snapshot passed in stays
 * whole. Equality covers every field, so both sides of a comparison need the same things left out.
 */
#include "support/tree_snapshot.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "support/bbs_fixture.h"

namespace tolvanex_test {

namespace fs = std::filesystem;

Snapshot Take(const std::vector<std::string>& roots) {
  Snapshot snapshot;
  // Shared by all roots, so a hard link from one tree into another is found too.
  std::map<Identity, std::string> first_path;
  for (const std::string& root : roots) {
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      const std::string path = item.path().string();
      struct stat status;
      // lstat describes a symbolic link itself, not its target; a path it cannot read is left out
      // of the snapshot.
      if (lstat(path.c_str(), &status) != 0) continue;
      Entry entry;
      // A directory's count follows its subdirectories, and an overlay's changes as it copies
      // them up: only a file's count tells of hard links.
      entry.links = S_ISDIR(status.st_mode) ? 0 : status.st_nlink;
      entry.identity = {status.st_dev, status.st_ino};
      entry.mtime_ns = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
      entry.ctime_ns = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
      if (S_ISLNK(status.st_mode)) {
        entry.type = 'l';
        entry.content = fs::read_symlink(path).string();
      } else if (S_ISREG(status.st_mode)) {
        entry.type = 'f';
        const Bytes bytes = ReadFileBytes(path);
        entry.content.assign(bytes.begin(), bytes.end());
        // emplace keeps the path already there: if a and b share an inode and a comes first, both
        // get a. A file with no other link names itself.
        entry.shared_with = first_path.emplace(entry.identity, path).first->second;
      } else {
        entry.type = S_ISDIR(status.st_mode) ? 'd' : 'o';
      }
      snapshot[path] = entry;
    }
  }
  return snapshot;
}

Snapshot WithoutTimes(Snapshot snapshot) {
  for (auto& [path, entry] : snapshot) {
    entry.mtime_ns = entry.ctime_ns = 0;
    // shared_with stays, so which files are linked together is still compared.
    entry.identity = {};
  }
  return snapshot;
}

Snapshot WithoutLinks(Snapshot snapshot) {
  for (auto& [path, entry] : snapshot) {
    entry.links = 0;
    entry.shared_with.clear();
  }
  return snapshot;
}

// Only the exact paths go: naming a directory keeps the entries beneath it, and a path not in the
// snapshot is ignored.
Snapshot Without(Snapshot snapshot, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) snapshot.erase(path);
  return snapshot;
}

std::string Differences(const Snapshot& expected, const Snapshot& actual) {
  std::ostringstream text;
  for (const auto& [path, entry] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      text << "  gone: " << path << "\n";
    } else if (!(found->second == entry)) {
      // Sizes and link counts may print alike here, as when only a time or a byte differs.
      text << "  changed: " << path << " (" << entry.content.size() << " -> "
           << found->second.content.size() << " bytes, links " << entry.links << " -> "
           << found->second.links << ")\n";
    }
  }
  for (const auto& [path, entry] : actual) {
    if (!expected.contains(path)) text << "  new: " << path << "\n";
  }
  return text.str();
}

}  // namespace tolvanex_test
