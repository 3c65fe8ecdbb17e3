#include "support/random_bbs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <utility>

namespace tolvanex_test {

namespace fs = std::filesystem;
using Identity = std::pair<dev_t, ino_t>;

Snapshot Take(const std::vector<std::string>& roots) {
  Snapshot snapshot;
  std::map<Identity, std::string> first_path;
  for (const std::string& root : roots) {
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      const std::string path = item.path().string();
      struct stat status;
      if (lstat(path.c_str(), &status) != 0) continue;
      Entry entry;
      entry.links = status.st_nlink;
      entry.mtime_ns = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
      entry.ctime_ns = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
      if (S_ISLNK(status.st_mode)) {
        entry.type = 'l';
        entry.content = fs::read_symlink(path).string();
      } else if (S_ISREG(status.st_mode)) {
        entry.type = 'f';
        const Bytes bytes = ReadFileBytes(path);
        entry.content.assign(bytes.begin(), bytes.end());
        entry.shared_with = first_path.emplace(Identity{status.st_dev, status.st_ino}, path)
                                .first->second;
      } else {
        entry.type = S_ISDIR(status.st_mode) ? 'd' : 'o';
      }
      snapshot[path] = entry;
    }
  }
  return snapshot;
}

Snapshot WithoutTimes(Snapshot snapshot) {
  for (auto& [path, entry] : snapshot) entry.mtime_ns = entry.ctime_ns = 0;
  return snapshot;
}

std::string Differences(const Snapshot& expected, const Snapshot& actual) {
  std::ostringstream text;
  for (const auto& [path, entry] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      text << "  gone: " << path << "\n";
    } else if (!(found->second == entry)) {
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

RandomBbs::RandomBbs(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string msg = bbs.File("msg") + "/";
  fs::create_directory(msg);
  const std::string far = elsewhere.path() + "/";
  const std::vector<std::string> stems = {"general", "net mail", "caf\xc3\xa9", "-dash",
                                          "new\nline", "x", "sysop", "b*[1]"};
  const bool data_relative = pick(2) == 0;
  WriteConfig(bbs.File("tarvix.dat"), data_relative ? "" : bbs.path() + "/");

  std::vector<BaseSpec> bases;
  std::vector<std::string> made;  // stems with a last-read file in msg/
  for (const std::string& stem : stems) {
    const std::string path = pick(2) == 0 ? "msg/" : msg;  // relative or absolute BasePath
    const int kind = pick(8);
    const std::string file = msg + stem + ".sql";
    Bytes bytes;
    const int size = pick(30);
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
    if (kind == 0) {
      // missing
    } else if (kind == 1) {  // a symbolic link to a file kept elsewhere
      WriteFileBytes(far + stem + ".real", bytes);
      EXPECT_EQ(symlink((far + stem + ".real").c_str(), file.c_str()), 0);
    } else if (kind == 2 && !made.empty()) {  // a hard link to an earlier base's file
      EXPECT_EQ(link((msg + made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))] +
                      ".sql").c_str(),
                     file.c_str()),
                0);
    } else {
      WriteFileBytes(file, bytes);
    }
    if (kind != 0) made.push_back(stem);
    bases.push_back({stem, path, static_cast<std::uint8_t>(pick(6) == 0 ? 0 : 1 + pick(3))});
    if (pick(3) == 0) bases.push_back({stem, "msg/./", 1});  // a second spelling
  }
  // Bases named again, anywhere in the list.
  for (int i = pick(4); i > 0; --i) {
    bases.insert(bases.begin() + pick(static_cast<int>(bases.size())),
                 bases[static_cast<std::size_t>(pick(static_cast<int>(bases.size())))]);
  }
  WriteBaseList(bbs.File("mbases.dat"), bases, Bytes(static_cast<std::size_t>(pick(3)), 7));
}

}  // namespace tolvanex_test
