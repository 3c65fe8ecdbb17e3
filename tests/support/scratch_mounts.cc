/*
 * Wraps mount(2), the inode flag ioctls and a few shell tools so that a refusal comes back as text
 * and success as an empty string. Every mount that succeeds is noted in mounted_, every marked
 * file in marked_, and the destructor works from these two lists. It clears the marks while the
 * files can still be reached, then unmounts, then removes the directory.
 */
#include "support/scratch_mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace tolvanex_test {

namespace {

// Reads errno, so it has to come before another call, such as close, can overwrite it.
std::string Refusal(const std::string& what) { return what + ": " + std::strerror(errno); }

// Sets or clears inode flags on a file; empty, or why not.
std::string ChangeInodeFlags(const std::string& file, int set, int clear) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. Reading is enough for both
  // ioctls, and an immutable file could not be opened for writing.
  const int descriptor = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return Refusal("open " + file);
  int flags = 0;
  std::string refused;
  if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) {
    refused = Refusal("FS_IOC_GETFLAGS " + file);
  } else {
    // FS_IOC_SETFLAGS replaces the whole set, so the flags just read are carried along. A bit in
    // both `set` and `clear` ends up cleared.
    flags = (flags | set) & ~clear;
    if (ioctl(descriptor, FS_IOC_SETFLAGS, &flags) != 0)
      refused = Refusal("FS_IOC_SETFLAGS " + file);
  }
  close(descriptor);
  return refused;
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int Command(const std::string& line, std::string& output) {
  output.clear();
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    output = Refusal("popen");
    return -1;
  }
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  const int status = pclose(pipe);
  // -1 also stands for a shell ended by a signal, so callers can simply test for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScratchMounts::ScratchMounts() {
  // Short: the BBS's absolute names must fit a BasePath of 40 characters.
  char pattern[] = "/tmp/tolvanex-fs-XXXXXX";
  // mkdtemp writes the name into `pattern` itself, hence an array. On failure root_ stays empty,
  // which tells the destructor to do nothing.
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << Refusal("mkdtemp");
    return;
  }
  root_ = pattern;
  chmod(root_.c_str(), 0755);  // for a run as another user
}

ScratchMounts::~ScratchMounts() {
  if (root_.empty()) return;
  for (const std::string& file : marked_) {
    // A mount made read-only keeps its marks; they go with its image.
    struct statvfs volume;
    if (statvfs(file.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) continue;
    const std::string refused = ChangeInodeFlags(file, 0, FS_APPEND_FL | FS_IMMUTABLE_FL);
    if (!refused.empty()) ADD_FAILURE() << refused;
  }
  // Newest first, because a later mount may lie inside an earlier one or, as an overlay does, keep
  // it busy.
  for (auto mount = mounted_.rbegin(); mount != mounted_.rend(); ++mount) {
    if (umount(mount->c_str()) != 0) {
      ADD_FAILURE() << Refusal("umount " + *mount);
      umount2(mount->c_str(), MNT_DETACH);  // at least out of the way of the removal
    }
  }
  // rm, not std::filesystem: a tree nested deeper than PATH_MAX is removed too.
  std::string output;
  if (Command("rm -rf --one-file-system " + ShellQuoted(root_), output) != 0) {
    ADD_FAILURE() << "cannot remove " << root_ << ": " << output;
  }
}

std::string ScratchMounts::Path(const std::string& name) const {
  const std::string path = root_ + "/" + name;
  // Makes one level only: for "a/b", Path("a") has to come first.
  mkdir(path.c_str(), 0755);
  return path;
}

std::string ScratchMounts::MountTmpfs(const std::string& directory) {
  if (mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) {
    return Refusal("mount -t tmpfs " + directory);
  }
  mounted_.push_back(directory);
  return "";
}

std::string ScratchMounts::MountExt4Image(const std::string& directory) {
  const std::string image = root_ + "/ext4.img";
  std::string output;
  if (Command("truncate -s 32M " + ShellQuoted(image) + " && mkfs.ext4 -q -F " + ShellQuoted(image),
              output) != 0) {
    return "mkfs.ext4: " + output;
  }
  // mount -o loop finds a free loop device and frees it again at the umount.
  if (Command("mount -o loop " + ShellQuoted(image) + " " + ShellQuoted(directory), output) != 0) {
    return "mount -o loop (ext4): " + output;
  }
  mounted_.push_back(directory);
  // Only after the mount does this name lead to the root of the new file system instead of the
  // directory it covers.
  chmod(directory.c_str(), 0755);
  return "";
}

std::string ScratchMounts::BindReadOnly(const std::string& directory) {
  if (mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return Refusal("mount --bind " + directory);
  }
  // Noted before the second step, so the bind is undone even if that step is refused. Two steps
  // are needed because MS_BIND ignores MS_RDONLY when the bind is first made.
  mounted_.push_back(directory);
  if (mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return Refusal("mount -o remount,bind,ro " + directory);
  }
  return "";
}

std::string ScratchMounts::RemountReadOnly(const std::string& directory) {
  // Without MS_BIND the file system itself turns read-only, not just this one mount point of it.
  if (mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return Refusal("mount -o remount,ro " + directory);
  }
  return "";
}

std::string ScratchMounts::Unmount(const std::string& directory) {
  if (umount(directory.c_str()) != 0) return Refusal("umount " + directory);
  for (auto mount = mounted_.rbegin(); mount != mounted_.rend(); ++mount) {
    if (*mount == directory) {
      // base() points one element past its reverse iterator, so next(mount).base() is the match
      // itself. With {a, b, a}, unmounting a drops the last entry, the mount that lay on top.
      mounted_.erase(std::next(mount).base());
      break;
    }
  }
  return "";
}

std::string ScratchMounts::MountOverlay(const std::string& lower, const std::string& upper,
                                        const std::string& work, const std::string& merged) {
  const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    return Refusal("mount -t overlay " + merged);
  }
  mounted_.push_back(merged);
  return "";
}

std::string ScratchMounts::MountLowerLayers(const std::vector<std::string>& lower,
                                            const std::string& merged) {
  std::string options = "lowerdir=";
  for (const std::string& layer : lower) {
    // `layer` refers into the vector, so its address tells the first element, which gets no colon:
    // {a, b} gives lowerdir=a:b.
    options += (&layer == lower.data() ? "" : ":") + layer;
  }
  if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    return Refusal("mount -t overlay -o " + options + " " + merged);
  }
  mounted_.push_back(merged);
  return "";
}

std::string ScratchMounts::MarkInode(const std::string& file, int flag) {
  std::string refused = ChangeInodeFlags(file, flag, 0);
  if (refused.empty()) marked_.push_back(file);
  return refused;
}

}  // namespace tolvanex_test
