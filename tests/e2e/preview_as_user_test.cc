// The preview and the list, run as a user other than root, on last-read files of every
// permission case, against a run as that same user: the preview's word per record is what the
// run did, and the list names what the run worked on. Root passes every permission check, so
// only another user shows whether the preview looks at the rights at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/preview_against_run.h"
#include "support/program_runs.h"
#include "support/scratch_mounts.h"
#include "support/tree_snapshot.h"

namespace tolvanex_test {
namespace {

constexpr uid_t kUser = 65534;  // and its group 65534, with no other group

// One permission case: two last-read files, of three entries and of one, "<stem>3.sql" and
// "<stem>1.sql", with this owner, group and mode (and an ACL entry for the user), in msg/ or
// in a directory the user may read but not search.
struct PermissionCase {
  const char* stem;  // at most 8 characters, BaseFileName holds 9
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool acl_read_write;
  bool in_unsearchable_directory;
  bool writable;  // by the user: the run repairs the 3-entry file, opens the 1-entry one
};

constexpr PermissionCase kCases[] = {
    {"ownrw", kUser, kUser, 0600, false, false, true},
    {"ownro", kUser, kUser, 0400, false, false, false},
    {"ownwo", kUser, kUser, 0200, false, false, false},
    {"ownnone", kUser, kUser, 0000, false, false, false},
    {"grprw", 0, kUser, 0660, false, false, true},
    {"grpro", 0, kUser, 0640, false, false, false},
    {"othrw", 0, 0, 0666, false, false, true},
    {"othro", 0, 0, 0644, false, false, false},
    {"aclrw", 0, 0, 0644, true, false, true},
    {"hidden", kUser, kUser, 0600, false, true, false},
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(PreviewAsAnotherUser, EveryPermissionCaseIsWhatTheRunDoes) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "files of another owner and a run as user " << kUser
                 << " need root; this test runs as uid " << geteuid();
  }
  TempDirectory bbs;
  ASSERT_EQ(chmod(bbs.path().c_str(), 0755), 0);
  const std::string msg = bbs.File("msg");
  const std::string hidden = bbs.File("hidden");
  ASSERT_EQ(mkdir(msg.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(hidden.c_str(), 0755), 0);
  WriteConfig(bbs.File("tarvix.dat"), "");
  std::vector<BaseSpec> bases;
  std::map<std::string, const PermissionCase*> case_of;  // per file name
  for (const PermissionCase& c : kCases) {
    const std::string directory = c.in_unsearchable_directory ? hidden : msg;
    for (const char* size : {"3", "1"}) {
      const std::string stem = std::string(c.stem) + size;
      const std::string file = directory + "/" + stem + ".sql";
      WriteFileBytes(file, std::string(size) == "3" ? EntryBytes({"AAAA", "BBBB", "CCCC"})
                                                    : EntryBytes({"SSSS"}));
      ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0) << std::strerror(errno);
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0) << std::strerror(errno);
      if (c.acl_read_write) {
        std::string output;
        if (Command("setfacl -m u:" + std::to_string(kUser) + ":rw " + Quoted(file), output) != 0) {
          GTEST_SKIP() << "no ACL can be set here (" << output << ")";
        }
      }
      bases.push_back({stem, c.in_unsearchable_directory ? "hidden/" : "msg/", 1});
      case_of[stem + ".sql"] = &c;
    }
  }
  WriteBaseList(bbs.File("mbases.dat"), bases);
  for (const char* name : {"tarvix.dat", "mbases.dat"}) {
    ASSERT_EQ(chown(bbs.File(name).c_str(), kUser, kUser), 0);
  }
  ASSERT_EQ(chmod(hidden.c_str(), 0744), 0);  // readable, not searchable, by others

  TempDirectory logs;
  ASSERT_EQ(chmod(logs.path().c_str(), 0755), 0);
  const std::string open_log = logs.File("run.opens");
  ASSERT_TRUE(logs.WriteFile("run.opens", ""));
  ASSERT_EQ(chmod(open_log.c_str(), 0666), 0);

  const Snapshot before = Take({bbs.path()});
  const pty_harness::PlainRunResult preview_run = RunList(bbs.path(), {"-l"}, kUser);
  const pty_harness::PlainRunResult list = RunList(bbs.path(), {"-0"}, kUser);
  ASSERT_TRUE(preview_run.status.ExitedWith(0)) << preview_run.status.Describe() << "\n"
                                                << preview_run.output << preview_run.errors;
  ASSERT_TRUE(list.status.ExitedWith(0)) << list.status.Describe() << "\n" << list.errors;

  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.input_bytes = std::string("y");
  options.user = kUser;
  options.environment = OpenLogEnvironment(open_log);
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
  ASSERT_TRUE(run.status.exited) << run.status.Describe() << " " << run.errors;
  const Snapshot after = Take({bbs.path()});

  // The words the rights call for, whatever the preview and the run may agree on.
  const Preview preview = ParsePreview(preview_run.output);
  ASSERT_EQ(preview.records.size(), bases.size()) << preview_run.output;
  for (const PreviewRecord& record : preview.records) {
    const std::string file = record.name.substr(record.name.rfind('/') + 1);
    const PermissionCase& c = *case_of.at(file);
    const char* expected = !c.writable                           ? "skip"
                           : file.find('3') != std::string::npos ? "repair"
                                                                 : "leave as it is";
    EXPECT_EQ(record.word, expected) << record.line;
  }
  const std::string preview_against_run =
      Disagreements(preview, bbs.path(), before, after, {run.status.code, run.output});
  EXPECT_TRUE(preview_against_run.empty()) << preview_against_run << "the preview:\n"
                                           << preview_run.output;

  const std::set<std::string> opened =
      OpenedByRun(PreloadEntersTheRun(), open_log, bbs.path(), preview);
  EXPECT_FALSE(opened.empty()) << "the run opened nothing for writing, or the log is lost";
  const std::string list_against_run =
      ListDisagreements(list.output, bbs.path(), bbs.path(), before, after, opened);
  EXPECT_TRUE(list_against_run.empty()) << list_against_run << "the list:\n"
                                        << pty_harness::Visible(list.output);
}

}  // namespace
}  // namespace tolvanex_test
