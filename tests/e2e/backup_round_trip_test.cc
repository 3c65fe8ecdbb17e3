// The backup that the README gives, on random BBS trees: tolvanex-list --backup, a run
// answered y, tar --overwrite back, and every file under the trees is as it was, byte for byte,
// with its links. On the way: the backup changes nothing of the trees and opens nothing there
// for writing (only its archive, and its list of files in its private directory), and the
// preview's "repair" lines name exactly the files the run changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/preview_against_run.h"
#include "support/program_runs.h"
#include "support/pty_harness.h"
#include "support/random_bbs.h"
#include "support/tar_on_path.h"
#include "support/test_paths.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {
namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The files the preview's "repair" lines name, by identity.
std::set<Identity> RepairLines(const std::string& preview, const std::string& directory) {
  std::set<Identity> files;
  std::istringstream lines(preview);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(": repair ");
    if (!line.starts_with("record ") || at == std::string::npos) continue;
    std::string name = line.substr(at + 9, line.rfind(": ") - at - 9);
    if (const std::size_t arrow = name.find(" -> "); arrow != std::string::npos) {
      name = name.substr(arrow + 4);
    }
    name = Unescaped(name);
    if (!name.starts_with("/")) name = directory + "/" + name;
    struct stat status;
    EXPECT_EQ(stat(name.c_str(), &status), 0) << "the preview names " << name;
    files.insert({status.st_dev, status.st_ino});
  }
  return files;
}

std::set<Identity> ChangedFiles(const Snapshot& before, const Snapshot& after) {
  std::set<Identity> files;
  for (const auto& [path, entry] : before) {
    if (entry.type != 'f' || after.at(path).content == entry.content) continue;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) files.insert({status.st_dev, status.st_ino});
  }
  return files;
}

TEST(BackupRoundTrip, RestoresEveryRandomTreeByteForByte) {
  const std::string list = kTolvanexListBinary;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomBbs tree(seed);
    const std::string dir = tree.bbs.path();
    const std::string archive = tree.elsewhere.Beside(".tar.gz");
    const Snapshot before = Take(tree.Roots());

    // The preview and the list, with every open they make logged (where the fault library can
    // enter the program: a static one loads no library, and its opens go unseen).
    const std::string open_log = tree.bbs.Beside(".opens");
    const std::string logged_list =
        kPreloadEntersTheList ? "env LD_PRELOAD=" + Quoted(PreloadList()) +
                                    " TOLVANEX_OPEN_LOG=" + Quoted(open_log) + " " + Quoted(list)
                              : Quoted(list);
    const pty_harness::PlainRunResult preview = Shell(dir, logged_list + " -l");
    ASSERT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
    // The tar it runs without the preload, and its private directory where the test sees it.
    const TarOnPath tar;
    TempDirectory temporary;
    const pty_harness::PlainRunResult backup = Shell(
        dir, "PATH=" + Quoted(tar.directory()) + ":\"$PATH\" TMPDIR=" + Quoted(temporary.path()) +
                 " " + logged_list + " --backup " + Quoted(archive));
    ASSERT_TRUE(backup.status.ExitedWith(0)) << backup.status.Describe() << backup.errors;
    EXPECT_TRUE(backup.output.starts_with("saved ")) << backup.output;

    EXPECT_EQ(Take(tree.Roots()), before) << "listing changed the tree:\n"
                                          << Differences(before, Take(tree.Roots()));
    if (kPreloadEntersTheList) {
      std::ifstream opens(open_log);
      int logged = 0;
      for (std::string line; std::getline(opens, line); ++logged) {
        const int flags = std::stoi(line, nullptr, 8);
        const std::string path = line.substr(line.find(' ') + 1);
        // The archive is written under a name of its own beside FILE until it is proved.
        if (path == archive || path.starts_with(archive + ".partial-") ||
            path.starts_with(temporary.path() + "/tolvanex-check.")) {
          continue;
        }
        EXPECT_EQ(flags & (O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND), O_RDONLY) << line;
      }
      EXPECT_GT(logged, 0) << "the open log is empty: the preload did not load";
      unlink(open_log.c_str());
    }

    pty_harness::PlainRunOptions run;
    run.working_directory = dir;
    run.input_bytes = "y";
    const pty_harness::PlainRunResult repair = pty_harness::RunPlain(run);
    ASSERT_TRUE(repair.status.ExitedWith(0)) << repair.status.Describe() << repair.errors;
    const Snapshot repaired = Take(tree.Roots());
    EXPECT_EQ(RepairLines(preview.output, dir), ChangedFiles(before, repaired)) << preview.output;

    const pty_harness::PlainRunResult restore =
        Shell("/", "tar --overwrite -xzPpmf " + Quoted(archive));
    ASSERT_TRUE(restore.status.ExitedWith(0)) << restore.status.Describe() << restore.errors;
    unlink(archive.c_str());
    EXPECT_EQ(WithoutTimes(Take(tree.Roots())), WithoutTimes(before))
        << "after the restore:\n"
        << Differences(WithoutTimes(before), WithoutTimes(Take(tree.Roots()))) << "preview:\n"
        << preview.output;
  }
}

}  // namespace
}  // namespace tolvanex_test
