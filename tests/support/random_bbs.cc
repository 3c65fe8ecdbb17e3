/*
 * Builds a tree of message bases whose shape a seed decides: first the directory and the
 * configuration, then a last-read file and its list records for each name, then the extras the
 * options ask for. The draws come from one generator in sequence, so adding, dropping or moving
 * one changes what a seed gives from there on. Records collect in a vector that later steps still
 * insert into, which is why the list is written last.
 */
#include "support/random_bbs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "support/bbs_fixture.h"

namespace tolvanex_test {

namespace fs = std::filesystem;

void MakeRandomBbs(unsigned seed, const std::string& bbs, const std::string& elsewhere,
                   const RandomBbsOptions& options) {
  std::mt19937 random(seed);
  // Gives 0 to n-1, so n must be above zero. The standard fixes the numbers of mt19937 but not
  // those of its distributions, so a plain remainder does not depend on the library.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string msg = bbs + "/msg/";
  fs::create_directory(msg);
  const std::string far = elsewhere + "/";
  const std::vector<std::string> stems = {"general",   "net mail", "caf\xc3\xa9", "-dash",
                                          "new\nline", "x",        "sysop",       "b*[1]"};
  const bool data_relative = pick(2) == 0;
  WriteConfig(bbs + "/tarvix.dat", data_relative ? "" : bbs + "/");

  std::vector<BaseSpec> bases;
  std::vector<std::string> made;  // stems with a last-read file in msg/
  auto random_bytes = [&](int size) {
    Bytes bytes;
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
    return bytes;
  };
  for (const std::string& stem : stems) {
    const std::string path = pick(2) == 0 ? "msg/" : msg;  // relative or absolute BasePath
    const int kind = pick(8);
    const std::string file = msg + stem + ".sql";
    Bytes bytes = random_bytes(pick(30));
    if (pick(4) == 0) {  // one entry value in every slot, a piece maybe behind them
      // With 10 bytes, bytes 4 to 7 become a copy of 0 to 3, while 8 and 9 stay as the odd piece.
      for (std::size_t i = 4; i < bytes.size() / 4 * 4; ++i) bytes[i] = bytes[i % 4];
    }
    if (kind == 0) {
      // missing
    } else if (kind == 1) {  // a symbolic link to a file kept elsewhere
      WriteFileBytes(far + stem + ".real", bytes);
      EXPECT_EQ(symlink((far + stem + ".real").c_str(), file.c_str()), 0);
    } else if (kind == 2 && !made.empty()) {  // a hard link to an earlier base's file
      // On Linux link() does not follow a symbolic link: when the earlier file is one, the new
      // name is that same link.
      EXPECT_EQ(
          link((msg + made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))] + ".sql")
                   .c_str(),
               file.c_str()),
          0);
    } else {
      WriteFileBytes(file, bytes);
    }
    if (kind != 0) made.push_back(stem);
    bases.push_back({stem, path, static_cast<std::uint8_t>(pick(6) == 0 ? 0 : 1 + pick(3))});
    if (pick(3) == 0) bases.push_back({stem, "msg/./", 1});  // a second spelling
  }
  if (options.hard_link_always) {
    WriteFileBytes(msg + "linked.sql", random_bytes(8 + pick(20)));
    EXPECT_EQ(link((msg + "linked.sql").c_str(), (msg + "twin.sql").c_str()), 0);
    bases.push_back({"twin", "msg/", 1});
    // The position is at most that of the record just appended, so "linked" goes in ahead of
    // "twin".
    bases.insert(bases.begin() + pick(static_cast<int>(bases.size())), {"linked", "msg/", 1});
  }
  if (options.not_regular_files) {
    EXPECT_EQ(mkfifo((msg + "fifo.sql").c_str(), 0644), 0);
    EXPECT_EQ(symlink("/dev/null", (msg + "device.sql").c_str()), 0);
    bases.insert(bases.begin() + pick(static_cast<int>(bases.size())), {"fifo", "msg/", 1});
    bases.insert(bases.begin() + pick(static_cast<int>(bases.size())), {"device", "msg/", 1});
  }
  // Bases named again, anywhere in the list.
  for (int i = pick(4); i > 0; --i) {
    bases.insert(bases.begin() + pick(static_cast<int>(bases.size())),
                 bases[static_cast<std::size_t>(pick(static_cast<int>(bases.size())))]);
  }
  if (options.few_slots_first) {
    WriteFileBytes(msg + "first.sql", random_bytes(pick(8)));
    // Inserted after the repeats, so no record can land before it or name it again.
    bases.insert(bases.begin(), {"first", "msg/", 1});
  }
  WriteBaseList(bbs + "/mbases.dat", bases, Bytes(static_cast<std::size_t>(pick(3)), 7));
}

}  // namespace tolvanex_test
