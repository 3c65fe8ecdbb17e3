// The preview is the run, on every kind of file system a BBS lives on: real mounts made for
// the test (ext4 on a loop image with append-only and immutable files, the same mounted
// read-only or reached through a read-only bind mount, tmpfs, a read-only bind mount, a
// read-only tmpfs, an overlay with hard links in its lower layer, a read-only overlay of a
// tmpfs and an ext4 with an append-only file, an overlay whose upper layer became read-only)
// and a directory nested deeper than PATH_MAX. On random BBS trees there
// (FIFO and device last-read files among them), per seed:
//   - tolvanex-list -l's word for each record is what the run, answered y, did to the file
//     that record names, by the bytes of every file before and after and the model of the
//     shift; its stop and status are the run's, and the run stops at the file it names;
//   - tolvanex-list -0 names each file once: those the run changed and the 0/1-slot ones it
//     opened for writing;
//   - the README's backup line before the run and its restore line after it give back every
//     byte and every link (on the overlay, every byte: its copy-up splits links for good).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/preview_against_run.h"
#include "support/program_runs.h"
#include "support/random_bbs.h"
#include "support/scratch_mounts.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kSeeds = 3;

// Where one random BBS lies.
struct Layout {
  std::string bbs;           // as the test reaches it; "." for the current directory
  std::string absolute_bbs;  // as the programs spell it
  std::string elsewhere;     // the files some bases reach through symbolic links
  std::string refused;       // not empty: the file system could not be made, and why
  // Nested past what an absolute name reaches: no backup can save its files under absolute
  // paths, and --backup refuses.
  bool beyond_absolute_names = false;
};

constexpr RandomBbsOptions kEveryKindOfFile = {
    .hard_link_always = true, .not_regular_files = true, .few_slots_first = true};

Layout Refused(const std::string& why) { return {"", "", "", why}; }

// The BBS and its far files in `volume`, a directory that exists.
Layout RandomBbsIn(const std::string& volume, unsigned seed) {
  Layout layout{volume + "/bbs", volume + "/bbs", volume + "/elsewhere", ""};
  fs::create_directory(layout.bbs);
  fs::create_directory(layout.elsewhere);
  MakeRandomBbs(seed, layout.bbs, layout.elsewhere, kEveryKindOfFile);
  return layout;
}

// One path per regular file (not the BBS files), the first of its hard links.
std::vector<std::string> FilesOnce(const std::vector<std::string>& roots) {
  std::vector<std::string> files;
  for (const auto& [path, entry] : Take(roots)) {
    if (entry.type == 'f' && entry.shared_with == path && !path.ends_with(".dat")) {
      files.push_back(path);
    }
  }
  return files;
}

// Every third file under `directory` append-only, every third immutable, where the seed says;
// the file `except` names (by any of its names) left unmarked.
std::string MarkFiles(ScratchMounts& scratch, const std::string& directory, unsigned seed,
                      const std::string& except = "") {
  const std::vector<std::string> files = FilesOnce({directory});
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t turn = (i + seed) % 3;
    if (turn == 2 || (!except.empty() && fs::equivalent(files[i], except))) continue;
    const std::string refused =
        scratch.MarkInode(files[i], turn == 0 ? FS_APPEND_FL : FS_IMMUTABLE_FL);
    if (!refused.empty()) return refused;
  }
  return "";
}

Layout Ext4WithMarkedFiles(ScratchMounts& scratch, unsigned seed) {
  const std::string volume = scratch.Path("v");
  if (const std::string refused = scratch.MountExt4Image(volume); !refused.empty()) {
    return Refused(refused);
  }
  Layout layout = RandomBbsIn(volume, seed);
  if (const std::string refused = MarkFiles(scratch, volume, seed); !refused.empty()) {
    ADD_FAILURE() << refused;  // the volume is made: the test's own fault
  }
  return layout;
}

// The message directory an ext4 mounted read-only as a whole, with marked files: the run's
// open meets the read-only file system before any mark.
Layout ReadOnlyExt4WithMarkedFiles(ScratchMounts& scratch, unsigned seed) {
  const std::string messages = scratch.Path("bbs") + "/msg";
  fs::create_directory(messages);
  if (const std::string refused = scratch.MountExt4Image(messages); !refused.empty()) {
    return Refused(refused);
  }
  Layout layout = RandomBbsIn(scratch.root(), seed);
  if (const std::string refused = MarkFiles(scratch, messages, seed); !refused.empty()) {
    ADD_FAILURE() << refused;
  }
  if (const std::string refused = scratch.RemountReadOnly(messages); !refused.empty()) {
    return Refused(refused);
  }
  return layout;
}

Layout Tmpfs(ScratchMounts& scratch, unsigned seed) {
  const std::string volume = scratch.Path("v");
  if (const std::string refused = scratch.MountTmpfs(volume); !refused.empty()) {
    return Refused(refused);
  }
  return RandomBbsIn(volume, seed);
}

// The message directory read-only, the BBS's own directory and the far files writable (the
// backup is written beside tarvix.dat, as the README says).
Layout ReadOnlyBindMount(ScratchMounts& scratch, unsigned seed) {
  Layout layout = RandomBbsIn(scratch.root(), seed);
  if (const std::string refused = scratch.BindReadOnly(layout.bbs + "/msg"); !refused.empty()) {
    return Refused(refused);
  }
  return layout;
}

Layout ReadOnlyTmpfs(ScratchMounts& scratch, unsigned seed) {
  const std::string messages = scratch.Path("bbs") + "/msg";
  fs::create_directory(messages);
  if (const std::string refused = scratch.MountTmpfs(messages); !refused.empty()) {
    return Refused(refused);
  }
  Layout layout = RandomBbsIn(scratch.root(), seed);
  if (const std::string refused = scratch.RemountReadOnly(messages); !refused.empty()) {
    return Refused(refused);
  }
  return layout;
}

// The trees are made where the overlay will be mounted, so that every name in them (records,
// symbolic links) leads through the overlay; then they become its lower layer.
Layout OverlayWithLinksBelow(ScratchMounts& scratch, unsigned seed) {
  const std::string merged = scratch.Path("m");
  Layout layout = RandomBbsIn(merged, seed);
  const std::string lower = scratch.root() + "/l";
  fs::rename(merged, lower);
  fs::create_directory(merged);
  if (const std::string refused =
          scratch.MountOverlay(lower, scratch.Path("u"), scratch.Path("w"), merged);
      !refused.empty()) {
    return Refused(refused);
  }
  return layout;
}

// The first file in `directory` that a run would shift, in the walk's order, as the preview
// of the BBS finds it before any mount; empty when there is none.
std::string FirstFileToShiftIn(const Layout& layout, const std::string& directory) {
  const pty_harness::PlainRunResult preview = RunList(layout.bbs, {"-l"});
  for (const PreviewRecord& record : ParsePreview(preview.output).records) {
    const std::string path = ReachedPath(layout.bbs, record.name);
    if (record.word == "repair" && path.starts_with(directory + "/")) return path;
  }
  ADD_FAILURE() << "no file to shift in " << directory << ":\n" << preview.output;
  return "";
}

// Everything in `directory` moved into `layer`, a directory on another file system; links,
// hard links among them, FIFOs and modes kept.
std::string MoveContents(const std::string& directory, const std::string& layer) {
  std::string output;
  if (Command("cp -a " + ShellQuoted(directory + "/.") + " " + ShellQuoted(layer) + " && rm -rf " +
                  ShellQuoted(directory) + " && mkdir " + ShellQuoted(directory),
              output) != 0) {
    return "moving " + directory + " into " + layer + ": " + output;
  }
  return "";
}

// The message directory a read-only overlay of two lower layers on different file systems (a
// tmpfs on top of a loop ext4), with no upper layer: a file's st_dev there is a device of the
// overlay's own, which no line of the table of mounts names. The first file there with entries
// to move lies on the ext4 layer, marked append-only before the overlay is mounted; every
// second of the other regular files lies on the tmpfs. The run's open meets the read-only
// overlay before the mark.
Layout ReadOnlyOverlayOfTwoVolumes(ScratchMounts& scratch, unsigned seed) {
  Layout layout = RandomBbsIn(scratch.root(), seed);
  const std::string messages = layout.bbs + "/msg";
  const std::string marked = FirstFileToShiftIn(layout, messages);
  const std::string top = scratch.Path("l1");
  const std::string bottom = scratch.Path("l2");
  if (const std::string refused = scratch.MountTmpfs(top); !refused.empty()) {
    return Refused(refused);
  }
  if (const std::string refused = scratch.MountExt4Image(bottom); !refused.empty()) {
    return Refused(refused);
  }
  if (const std::string failed = MoveContents(messages, bottom); !failed.empty()) {
    ADD_FAILURE() << failed;
    return layout;
  }
  const std::string marked_below = bottom + marked.substr(messages.size());
  std::size_t turn = 0;
  for (const std::string& file : FilesOnce({bottom})) {
    if (file == marked_below || ++turn % 2 != 0) continue;
    const fs::path moved = top + file.substr(bottom.size());
    fs::create_directories(moved.parent_path());
    fs::copy_file(file, moved);
    fs::permissions(moved, fs::status(file).permissions());
    fs::remove(file);
  }
  EXPECT_GT(turn, 1u) << "no file went to the tmpfs layer";
  if (const std::string refused = scratch.MarkInode(marked_below, FS_APPEND_FL); !refused.empty()) {
    ADD_FAILURE() << refused;
  }
  if (const std::string refused = scratch.MountLowerLayers({top, bottom}, messages);
      !refused.empty()) {
    return Refused(refused);
  }
  return layout;
}

// The message directory an overlay whose upper layer lies on a loop ext4, with no file in its
// lower layer; the ext4 is made read-only once the overlay is mounted. The overlay itself and
// its mount still say "rw": the run's open meets the read-only upper layer while it checks the
// rights, before the append-only mark of the first file with entries to move.
Layout OverlayOnAReadOnlyUpperLayer(ScratchMounts& scratch, unsigned seed) {
  Layout layout = RandomBbsIn(scratch.root(), seed);
  const std::string messages = layout.bbs + "/msg";
  const std::string marked = FirstFileToShiftIn(layout, messages);
  const std::string volume = scratch.Path("v");
  if (const std::string refused = scratch.MountExt4Image(volume); !refused.empty()) {
    return Refused(refused);
  }
  const std::string upper = volume + "/upper";
  const std::string work = volume + "/work";
  fs::create_directory(upper);
  fs::create_directory(work);
  if (const std::string failed = MoveContents(messages, upper); !failed.empty()) {
    ADD_FAILURE() << failed;
    return layout;
  }
  const std::string marked_above = upper + marked.substr(messages.size());
  if (const std::string refused = scratch.MarkInode(marked_above, FS_APPEND_FL); !refused.empty()) {
    ADD_FAILURE() << refused;
  }
  if (const std::string refused = scratch.MountOverlay(scratch.Path("l"), upper, work, messages);
      !refused.empty()) {
    return Refused(refused);
  }
  if (const std::string refused = scratch.RemountReadOnly(volume); !refused.empty()) {
    return Refused(refused);
  }
  return layout;
}

// The message directory an ext4 with marked files, reached through a read-only bind mount of
// it: the run's open meets the marks first, and only an unmarked file the read-only mount. The
// first file there with entries to move is among the append-only ones.
Layout ReadOnlyBindOfExt4WithMarkedFiles(ScratchMounts& scratch, unsigned seed) {
  const std::string messages = scratch.Path("bbs") + "/msg";
  fs::create_directory(messages);
  if (const std::string refused = scratch.MountExt4Image(messages); !refused.empty()) {
    return Refused(refused);
  }
  Layout layout = RandomBbsIn(scratch.root(), seed);
  const std::string first = FirstFileToShiftIn(layout, messages);
  if (const std::string refused = MarkFiles(scratch, messages, seed, first); !refused.empty()) {
    ADD_FAILURE() << refused;
  }
  if (const std::string refused = scratch.MarkInode(first, FS_APPEND_FL); !refused.empty()) {
    ADD_FAILURE() << refused;
  }
  if (const std::string refused = scratch.BindReadOnly(messages); !refused.empty()) {
    return Refused(refused);
  }
  return layout;
}

// Entered step by step, as no absolute name can reach it; the test stays in it until the
// end of the seed.
Layout NestedPastPathMax(ScratchMounts& scratch, unsigned seed) {
  std::string absolute = scratch.Path("deep");
  if (chdir(absolute.c_str()) != 0) return Refused("chdir " + absolute);
  const std::string step(200, 'd');
  while (absolute.size() <= PATH_MAX) {
    if (mkdir(step.c_str(), 0755) != 0 || chdir(step.c_str()) != 0) {
      return Refused("cannot nest " + step + " at depth " + std::to_string(absolute.size()));
    }
    absolute += "/" + step;
  }
  Layout layout{".", absolute, scratch.Path("elsewhere"), ""};
  layout.beyond_absolute_names = true;
  MakeRandomBbs(seed, layout.bbs, layout.elsewhere, kEveryKindOfFile);
  return layout;
}

struct FileSystem {
  const char* name;
  Layout (*make)(ScratchMounts&, unsigned seed);
  // False where a repair splits hard links for good (an overlay's copy-up), so that a
  // restore gives back every byte but not the links.
  bool repair_keeps_links = true;
};

void PrintTo(const FileSystem& kind, std::ostream* out) { *out << kind.name; }

// Puts the test back where it started, whatever a file system's set-up did to it.
class WorkingDirectoryGuard {
 public:
  WorkingDirectoryGuard() : saved_(fs::current_path()) {}
  ~WorkingDirectoryGuard() {
    if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << saved_;
  }

 private:
  std::string saved_;
};

class FileSystems : public ::testing::TestWithParam<FileSystem> {};

std::string OrNone(const std::string& text) { return text.empty() ? "(none)\n" : text; }

// Whether the file carries an append-only or immutable mark.
bool Marked(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return false;
  int flags = 0;
  const bool read = ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
  close(file);
  return read && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// A name as tar quotes it in a message (\n, \\, \ooo), back to its bytes.
std::string TarUnquoted(const std::string& quoted) {
  std::string name;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      name += quoted[i];
      continue;
    }
    const char next = quoted[++i];
    if (next >= '0' && next <= '7' && i + 2 < quoted.size()) {
      name += static_cast<char>(std::stoi(quoted.substr(i, 3), nullptr, 8));
      i += 2;
    } else {
      name += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
  }
  return name;
}

// The lines of tar's complaints that are not "PATH: Cannot open: ..." for a marked file
// (which it may not write, nor on a read-only volume), nor its closing line.
std::string UnmarkedFilesTarCouldNotOpen(const std::string& errors) {
  std::string others;
  std::size_t start = 0;
  for (std::size_t end; (end = errors.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = errors.substr(start, end - start);
    if (line == "tar: Exiting with failure status due to previous errors") continue;
    bool allowed = false;
    for (const std::string why :
         {": Cannot open: Operation not permitted", ": Cannot open: Read-only file system"}) {
      if (line.starts_with("tar: ") && line.ends_with(why) &&
          Marked(TarUnquoted(line.substr(5, line.size() - 5 - why.size())))) {
        allowed = true;
      }
    }
    if (!allowed) others += line + "\n";
  }
  return others;
}

TEST_P(FileSystems, PreviewListAndBackupAreTheRun) {
  if (geteuid() != 0)
    GTEST_SKIP() << "making file systems needs root; this test runs as uid " << geteuid();
  const std::string backup_line = ReadmeCommand("tolvanex-list --backup");
  const std::string restore_line = ReadmeCommand("tar --overwrite");
  ASSERT_FALSE(backup_line.empty() || restore_line.empty())
      << "the README's backup and restore lines are not found";

  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(std::string(GetParam().name) + ", seed " + std::to_string(seed));
    ScratchMounts scratch;
    WorkingDirectoryGuard back;  // before the mounts go
    const Layout layout = GetParam().make(scratch, seed);
    if (!layout.refused.empty()) {
      GTEST_SKIP() << GetParam().name << " cannot be made here: " << layout.refused;
    }
    const std::vector<std::string> roots = {layout.bbs, layout.elsewhere};
    const Snapshot before = Take(roots);

    const pty_harness::PlainRunResult preview_run = RunList(layout.bbs, {"-l"});
    const Preview preview = ParsePreview(preview_run.output);
    EXPECT_TRUE(preview_run.status.ExitedWith(preview.stop_status.value_or(0)))
        << preview_run.status.Describe() << "\n"
        << preview_run.output << preview_run.errors;
    const pty_harness::PlainRunResult list = RunList(layout.bbs, {"-0"});
    EXPECT_TRUE(list.status.ExitedWith(preview.stop_status.value_or(0)))
        << list.status.Describe() << " " << list.errors;
    EXPECT_TRUE(Take(roots) == before) << "listing changed the trees:\n"
                                       << Differences(before, Take(roots));

    const pty_harness::PlainRunResult backup = Shell(layout.bbs, backup_line);
    // What the backup line wrote beside tarvix.dat is the test's, not the BBS's.
    std::vector<std::string> added;
    for (const auto& [path, entry] : Take(roots)) {
      if (!before.contains(path)) added.push_back(path);
    }
    const bool archived = std::any_of(added.begin(), added.end(), [](const std::string& path) {
      return path.ends_with(".tar.gz");
    });

    const std::string open_log = scratch.root() + "/run.opens";
    const RunOutcome run = RunAnsweringYes(layout.bbs, OpenLogEnvironment(open_log));
    const Snapshot after = Without(Take(roots), added);
    const std::string preview_against_run = Disagreements(preview, layout.bbs, before, after, run);
    EXPECT_TRUE(preview_against_run.empty())
        << "the preview and the run disagree:\n"
        << preview_against_run << "the preview:\n"
        << preview_run.output << "the run (status " << run.status << "):\n"
        << pty_harness::Visible(run.output);

    // Where the run stopped: at the file the preview's stop names.
    if (PreloadEntersTheRun() && preview.stop_status.has_value() && run.status != 0) {
      EXPECT_EQ(LastOpened(ReadOpenLog(open_log), layout.bbs),
                ReachedPath(layout.bbs, preview.stop_name))
          << "the run stopped elsewhere than " << preview.stop_line;
    }
    const std::set<std::string> opened =
        OpenedByRun(PreloadEntersTheRun(), open_log, layout.bbs, preview);
    const std::string list_against_run =
        ListDisagreements(list.output, layout.bbs, layout.absolute_bbs, before, after, opened);
    EXPECT_TRUE(list_against_run.empty()) << "the list and the run disagree:\n"
                                          << list_against_run << "the list:\n"
                                          << pty_harness::Visible(list.output) << "\nthe preview:\n"
                                          << preview_run.output;

    if (!archived && layout.beyond_absolute_names && !preview.stop_status.has_value()) {
      EXPECT_TRUE(backup.status.ExitedWith(13)) << backup.status.Describe() << backup.errors;
      EXPECT_NE(backup.errors.find(": no absolute path (the BBS lies deeper than an absolute "
                                   "name reaches)"),
                std::string::npos)
          << backup.errors;
      continue;
    }
    if (!archived) {
      // The backup line failed with the list, which had stopped where the run would: the
      // sysop is told before any file is changed.
      EXPECT_TRUE(preview.stop_status.has_value())
          << "the README's backup line made no archive: " << backup.status.Describe() << "\n"
          << backup.output << backup.errors;
      continue;
    }
    const pty_harness::PlainRunResult restore = Shell(layout.bbs, restore_line);
    // The backup saves the marked files too, which a run skips, so that a check tells what
    // any run did to them; tar cannot open them to write them back, and a run left them as
    // they are: the only complaints allowed.
    const std::string unmarked = UnmarkedFilesTarCouldNotOpen(restore.errors);
    EXPECT_TRUE(restore.status.ExitedWith(0) || (restore.status.ExitedWith(2) && unmarked.empty()))
        << restore_line << ": " << restore.status.Describe() << "\n"
        << restore.errors << unmarked;
    Snapshot restored = WithoutTimes(Without(Take(roots), added));
    Snapshot expected = WithoutTimes(before);
    if (!GetParam().repair_keeps_links) {
      restored = WithoutLinks(restored);
      expected = WithoutLinks(expected);
    }
    EXPECT_TRUE(restored == expected)
        << "after the README's restore:\n"
        << Differences(expected, restored) << "the backup line: " << backup.status.Describe() << " "
        << OrNone(backup.errors) << "the preview:\n"
        << preview_run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, FileSystems,
    ::testing::Values(
        FileSystem{"ext4_append_only_and_immutable", Ext4WithMarkedFiles},
        FileSystem{"read_only_ext4_with_marks", ReadOnlyExt4WithMarkedFiles},
        FileSystem{"tmpfs", Tmpfs}, FileSystem{"read_only_bind_mount", ReadOnlyBindMount},
        FileSystem{"read_only_bind_of_ext4_with_marks", ReadOnlyBindOfExt4WithMarkedFiles},
        FileSystem{"read_only_tmpfs", ReadOnlyTmpfs},
        FileSystem{"overlay_with_links_in_lower_layer", OverlayWithLinksBelow, false},
        FileSystem{"read_only_overlay_of_tmpfs_and_ext4", ReadOnlyOverlayOfTwoVolumes},
        FileSystem{"overlay_on_read_only_upper_layer", OverlayOnAReadOnlyUpperLayer},
        FileSystem{"nested_past_path_max", NestedPastPathMax}),
    [](const ::testing::TestParamInfo<FileSystem>& kind) { return std::string(kind.param.name); });

}  // namespace
}  // namespace tolvanex_test
