// Where the system does not give a file's mount id through statx (a kernel before statx or
// before its mount id, an emulator that answers 0), the preview finds the mount through
// /proc/self/fdinfo, and where that fails too, through the file's device: its word on an
// append-only file behind a read-only mount is still the run's, wherever the device alone
// can tell it. The fault library plays the system that lacks them.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/scratch_mounts.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

const Entries kEntries = {"AAAA", "BBBB"};

// The BBS's directory, with msg/ in it.
std::string Messages(ScratchMounts& scratch) {
  scratch.Path("bbs");
  return scratch.Path("bbs/msg");
}

// The BBS, whose two bases name msg/append.sql and msg/plain.sql, each of two entries, written
// into `append_holder` and `plain_holder`, the first marked append-only there. Empty, or why
// the mark cannot be set.
std::string MakeBbs(ScratchMounts& scratch, const std::string& append_holder,
                    const std::string& plain_holder) {
  const std::string bbs = scratch.Path("bbs");
  WriteConfig(bbs + "/tarvix.dat", "");
  WriteBaseList(bbs + "/mbases.dat", {{"append", "msg/"}, {"plain", "msg/"}});
  WriteFileBytes(append_holder + "/append.sql", EntryBytes({"AAAA", "BBBB"}));
  WriteFileBytes(plain_holder + "/plain.sql", EntryBytes({"AAAA", "BBBB"}));
  return scratch.MarkInode(append_holder + "/append.sql", FS_APPEND_FL);
}

// msg a read-only overlay of a tmpfs (plain.sql) over an ext4 (append.sql).
std::string OverlayOfTwoVolumes(ScratchMounts& scratch) {
  const std::string top = scratch.Path("l1");
  const std::string bottom = scratch.Path("l2");
  if (std::string refused = scratch.MountTmpfs(top); !refused.empty()) return refused;
  if (std::string refused = scratch.MountExt4Image(bottom); !refused.empty()) return refused;
  if (std::string failed = MakeBbs(scratch, bottom, top); !failed.empty()) return failed;
  return scratch.MountLowerLayers({top, bottom}, Messages(scratch));
}

// msg an ext4 mounted read-only.
std::string ReadOnlyExt4(ScratchMounts& scratch) {
  const std::string messages = Messages(scratch);
  if (std::string refused = scratch.MountExt4Image(messages); !refused.empty()) return refused;
  if (std::string failed = MakeBbs(scratch, messages, messages); !failed.empty()) return failed;
  return scratch.RemountReadOnly(messages);
}

// msg an ext4 reached through a read-only bind mount of it.
std::string ReadOnlyBindOfExt4(ScratchMounts& scratch) {
  const std::string messages = Messages(scratch);
  if (std::string refused = scratch.MountExt4Image(messages); !refused.empty()) return refused;
  if (std::string failed = MakeBbs(scratch, messages, messages); !failed.empty()) return failed;
  return scratch.BindReadOnly(messages);
}

// The preview after its two heading lines, which name the base list and the BBS directory.
const std::string kStopAtAppend =
    "stop: msg/append.sql: the file system is mounted read-only (invalid file handle, error 6): a "
    "run would end here with status 6\n"
    "  a run changes no file before this stop\n";
const std::string kSkipAppendStopAtPlain =
    "record 1: skip msg/append.sql: append-only\n"
    "stop: msg/plain.sql: the file system is mounted read-only (invalid file handle, error 6): a "
    "run would end here with status 6\n"
    "  a run changes no file before this stop\n";

TEST(MountIdSources, ThePreviewIsTheRunWithoutTheMountIdOfStatx) {
  if (geteuid() != 0) GTEST_SKIP() << "making file systems needs root";
  if (!kPreloadEntersTheList) GTEST_SKIP() << "a static program loads no preload to fault it";
  const struct {
    const char* what;
    std::string (*make)(ScratchMounts&);
    std::string statx;   // TOLVANEX_FAULT_STATX
    std::string fdinfo;  // TOLVANEX_FAULT_FDINFO
    const std::string& preview;
    const char* run_stop;  // where the run's error stop says it stopped
  } cases[] = {
      {"overlay, no statx", OverlayOfTwoVolumes, std::to_string(ENOSYS), "", kStopAtAppend,
       "base record 1, on msg/append.sql"},
      {"overlay, statx refuses the request", OverlayOfTwoVolumes, std::to_string(EINVAL), "",
       kStopAtAppend, "base record 1, on msg/append.sql"},
      {"overlay, statx without the mount id", OverlayOfTwoVolumes, "no-id", "", kStopAtAppend,
       "base record 1, on msg/append.sql"},
      {"overlay, statx with the id 0", OverlayOfTwoVolumes, "zero-id", "", kStopAtAppend,
       "base record 1, on msg/append.sql"},
      {"read-only ext4 by its device", ReadOnlyExt4, std::to_string(ENOSYS), std::to_string(ENOENT),
       kStopAtAppend, "base record 1, on msg/append.sql"},
      {"read-only bind of an ext4 by its device", ReadOnlyBindOfExt4, std::to_string(ENOSYS),
       std::to_string(ENOENT), kSkipAppendStopAtPlain, "base record 2, on msg/plain.sql"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchMounts scratch;
    if (const std::string refused = c.make(scratch); !refused.empty()) {
      GTEST_SKIP() << c.what << " cannot be made here: " << refused;
    }
    const std::string bbs = scratch.root() + "/bbs";
    std::vector<std::string> environment = {"LD_PRELOAD=" + PreloadList(),
                                            "TOLVANEX_FAULT_STATX=" + c.statx};
    if (!c.fdinfo.empty()) environment.push_back("TOLVANEX_FAULT_FDINFO=" + c.fdinfo);

    pty_harness::PlainRunOptions list;
    list.working_directory = bbs;
    list.command = {kTolvanexListBinary, "-l"};
    list.environment = environment;
    const pty_harness::PlainRunResult preview = pty_harness::RunPlain(list);
    EXPECT_TRUE(preview.status.ExitedWith(6)) << preview.status.Describe() << preview.errors;
    EXPECT_EQ(preview.output, "base list mbases.dat: 2 records\nBBS directory " + bbs +
                                  ": relative names are read from there\n" + c.preview);

    pty_harness::PlainRunOptions run;
    run.working_directory = bbs;
    run.input_bytes = "y";
    const pty_harness::PlainRunResult repair = pty_harness::RunPlain(run);
    EXPECT_TRUE(repair.status.ExitedWith(6)) << repair.status.Describe() << repair.errors;
    EXPECT_NE(repair.errors.find(std::string("The run stopped at ") + c.run_stop),
              std::string::npos)
        << repair.errors;
    EXPECT_EQ(ReadEntries(bbs + "/msg/append.sql"), kEntries);
    EXPECT_EQ(ReadEntries(bbs + "/msg/plain.sql"), kEntries);
  }
}

}  // namespace
}  // namespace tolvanex_test
