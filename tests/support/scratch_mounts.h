// Real file systems for a test, as root: mounts made under a fresh directory of /tmp and all
// undone when the object goes, whatever the test's outcome (inode marks cleared, mounts
// removed in the reverse order, the directory removed with everything in it).
//
//   ScratchMounts scratch;
//   const std::string volume = scratch.Path("volume");
//   if (const std::string refused = scratch.MountTmpfs(volume); !refused.empty())
//     GTEST_SKIP() << refused;
//
// Each Mount... returns an empty string, or why the system refused it.
#pragma once

#include <string>
#include <vector>

namespace tolvanex_test {

class ScratchMounts {
 public:
  ScratchMounts();
  ~ScratchMounts();
  ScratchMounts(const ScratchMounts&) = delete;
  ScratchMounts& operator=(const ScratchMounts&) = delete;

  const std::string& root() const { return root_; }
  // root() + "/" + name, made as a directory if it is not there yet.
  std::string Path(const std::string& name) const;

  std::string MountTmpfs(const std::string& directory);
  // ext4 made on an image file in root(), mounted through a loop device.
  std::string MountExt4Image(const std::string& directory);
  // `directory` mounted on itself, then made read-only.
  std::string BindReadOnly(const std::string& directory);
  // A mount made here, made read-only.
  std::string RemountReadOnly(const std::string& directory);
  // A mount made here, undone before the end (a volume that goes away).
  std::string Unmount(const std::string& directory);
  std::string MountOverlay(const std::string& lower, const std::string& upper,
                           const std::string& work, const std::string& merged);
  // An overlay of lower layers alone, the first one on top: read-only as a whole.
  std::string MountLowerLayers(const std::vector<std::string>& lower, const std::string& merged);

  // Marks a file append-only or immutable (FS_APPEND_FL, FS_IMMUTABLE_FL); cleared at the end.
  std::string MarkInode(const std::string& file, int flag);

 private:
  std::string root_;
  std::vector<std::string> mounted_;  // in the order made
  std::vector<std::string> marked_;
};

// Runs a shell command line; its exit status, and what it wrote to either stream in `output`.
int Command(const std::string& line, std::string& output);

// `text` as one word of a shell command line.
std::string ShellQuoted(const std::string& text);

}  // namespace tolvanex_test
