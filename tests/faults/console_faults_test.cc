// What the console must hold to even when the system around it fails: screen text never lands
// in a BBS file, and the terminal's modes come back whenever a signal ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cerrno>
#include <string>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

// Started with standard output closed where /dev/null cannot be opened (a chroot or container
// without /dev), the run has no stream to fill descriptor 1 with. The BBS files opened next
// must not take it, or the heading would be written into the base list.
TEST(ClosedStandardOutput, NoScreenTextReachesABbsFileWhenDevNullIsMissing) {
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  WriteBaseList(bbs.File("mbases.dat"), {{"general", root, 1}, {"local", root, 1}});
  WriteFileBytes(bbs.File("general.sql"), EntryBytes({"G000", "G001", "G002"}));
  WriteFileBytes(bbs.File("local.sql"), EntryBytes({"L000", "L001"}));
  const Bytes config = ReadFileBytes(bbs.File("tarvix.dat"));
  const Bytes base_list = ReadFileBytes(bbs.File("mbases.dat"));

  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.input_bytes = "y";
  options.output = pty_harness::PlainOutput::kClosed;
  options.command = {pty_harness::ProductBinary()};
  options.environment = {"LD_PRELOAD=" + PreloadList(),
                         "TOLVANEX_FAULT_DEV_NULL=" + std::to_string(ENOENT)};
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << "\n" << run.errors;
  EXPECT_EQ(ReadFileBytes(bbs.File("tarvix.dat")), config);
  EXPECT_EQ(ReadFileBytes(bbs.File("mbases.dat")), base_list);
  EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (std::vector<std::string>{"G001", "G002"}));
  EXPECT_EQ(ReadEntries(bbs.File("local.sql")), (std::vector<std::string>{"L001"}));
}

using pty_harness::SameModes;

// SIGTERM arrives just as the run, answered N, starts to restore the modes (the second mode
// change after raw mode was set): the handler must still find the modes to restore.
TEST(SignalDuringRestore, LeavesTheTerminalAsItWasFound) {
  TempDirectory empty;
  pty_harness::PtyRun run(empty.path(), {25, 80});
  const termios before = run.SlaveModes();
  ASSERT_TRUE(run.Start({"/usr/bin/env", "LD_PRELOAD=" + PreloadList(),
                         "TOLVANEX_FAULT_SIGNAL_AT_TCSETATTR=2", pty_harness::ProductBinary()}));
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor("(Y/N): ")) << run.Transcript();
  run.Send("n");
  const pty_harness::ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.KilledBy(SIGTERM)) << status.Describe() << "\n" << run.Transcript();
  EXPECT_TRUE(SameModes(run.SlaveModes(), before)) << "terminal left in raw mode";
}

}  // namespace
}  // namespace tolvanex_test
