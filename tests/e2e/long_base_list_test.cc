// A base list of any length the memory allows is walked whole, each file shifted once; one too
// long for the memory at hand, or for what the system can count, stops the run before any
// last-read file is opened, saying which, and one just short of the count is taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

using Entries = std::vector<std::string>;

// How many record lines of the preview carry each word ("repair", "pass over", ...).
std::map<std::string, int> VerdictCounts(const std::string& preview) {
  std::map<std::string, int> counts;
  std::size_t start = 0;
  for (std::size_t end; (end = preview.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = preview.substr(start, end - start);
    if (!line.starts_with("record ")) continue;
    const std::size_t word = line.find(": ") + 2;
    ++counts[line.compare(word, 9, "pass over") == 0
                 ? "pass over"
                 : line.substr(word, line.find(' ', word) - word)];
  }
  return counts;
}

pty_harness::PlainRunResult List(const TempDirectory& bbs, std::vector<std::string> options,
                                 const std::string& limit_shell = "") {
  pty_harness::PlainRunOptions list;
  list.working_directory = bbs.path();
  list.command = {kTolvanexListBinary};
  list.command.insert(list.command.end(), options.begin(), options.end());
  if (!limit_shell.empty()) {
    list.command.insert(list.command.begin(),
                        {"/bin/sh", "-c", limit_shell + "; exec \"$@\"", "sh"});
  }
  return pty_harness::RunPlain(list);
}

pty_harness::PlainRunResult Repair(const TempDirectory& bbs, const std::string& limit_shell = "") {
  pty_harness::PlainRunOptions run;
  run.working_directory = bbs.path();
  run.input_bytes = "y";
  if (!limit_shell.empty()) {
    run.command = {"/bin/sh", "-c", limit_shell + "; exec \"$@\"", "sh"};
    for (const std::string& word : pty_harness::ProductCommand()) run.command.push_back(word);
  }
  return pty_harness::RunPlain(run);
}

// The BBS directory holds tarvix.dat, mbases.dat and msg/ with the four last-read files.
void WriteLastReadFiles(const TempDirectory& bbs) {
  ASSERT_EQ(mkdir(bbs.File("msg").c_str(), 0755), 0);
  WriteFileBytes(bbs.File("msg/general.sql"), EntryBytes({"AAAA", "BBBB", "CCCC", "DDDD"}));
  WriteFileBytes(bbs.File("msg/other.sql"), EntryBytes({"1111", "2222", "3333"}));
  WriteFileBytes(bbs.File("msg/third.sql"), EntryBytes({"xxxx", "yyyy"}));
  WriteFileBytes(bbs.File("msg/last.sql"), EntryBytes({"LLLL", "MMMM"}));
}

// 70,000 records, more than the 65,536 files a run once had room for: every thousandth a
// Squish base naming one of three files in turn, the last record a fourth file, the rest of
// another format.
TEST(LongBaseList, SeventyThousandRecordsAreWalkedWholeAndEachFileShiftedOnce) {
  constexpr int kRecords = 70000;
  TempDirectory bbs;
  WriteConfig(bbs.File("tarvix.dat"), "");
  WriteLastReadFiles(bbs);
  const char* const cycle[] = {"general", "other", "third"};
  std::vector<BaseSpec> bases;
  bases.reserve(kRecords);
  int squish = 0;
  for (int record = 1; record <= kRecords; ++record) {
    if (record == kRecords) {
      bases.push_back({"last", "msg/", 1});
      ++squish;
    } else if (record % 1000 == 1) {
      bases.push_back({cycle[(record / 1000) % 3], "msg/", 1});
      ++squish;
    } else {
      bases.push_back({"echo", "msg/", 0});
    }
  }
  WriteBaseList(bbs.File("mbases.dat"), bases);

  const pty_harness::PlainRunResult preview = List(bbs, {"-l"});
  EXPECT_TRUE(preview.status.ExitedWith(0)) << preview.status.Describe() << preview.errors;
  const std::map<std::string, int> expected = {{"repair", 4}, {"pass over", squish - 4}};
  EXPECT_EQ(VerdictCounts(preview.output), expected) << preview.output.substr(0, 2000);
  const pty_harness::PlainRunResult paths = List(bbs, {});
  EXPECT_TRUE(paths.status.ExitedWith(0)) << paths.status.Describe() << paths.errors;
  EXPECT_EQ(std::count(paths.output.begin(), paths.output.end(), '\n'), 4) << paths.output;

  const pty_harness::PlainRunResult run = Repair(bbs);
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.output << run.errors;
  EXPECT_TRUE(run.output.ends_with("Y\n\n* Processing last read pointers ...\n")) << run.output;
  EXPECT_EQ(ReadEntries(bbs.File("msg/general.sql")), (Entries{"BBBB", "CCCC", "DDDD"}));
  EXPECT_EQ(ReadEntries(bbs.File("msg/other.sql")), (Entries{"2222", "3333"}));
  EXPECT_EQ(ReadEntries(bbs.File("msg/third.sql")), (Entries{"yyyy"}));
  EXPECT_EQ(ReadEntries(bbs.File("msg/last.sql")), (Entries{"MMMM"}));
}

// One Squish record, then a sparse stretch that makes the list `records` long.
void WriteSparseBaseList(const TempDirectory& bbs, std::int64_t records) {
  WriteBaseList(bbs.File("mbases.dat"), {{"general", "msg/", 1}});
  ASSERT_EQ(truncate(bbs.File("mbases.dat").c_str(), static_cast<off_t>(records * 290)), 0);
}

// The address space limited to 256 MiB: room for the programs, not for the table of a list of
// 20 million records (a sparse file). Both stop before the first last-read file is opened.
TEST(LongBaseList, AListTooLongForTheMemoryAtHandStopsBeforeAnyFileIsOpened) {
  const std::string limit = "ulimit -v 262144";
  TempDirectory bbs;
  WriteConfig(bbs.File("tarvix.dat"), "");
  WriteLastReadFiles(bbs);
  WriteBaseList(bbs.File("mbases.dat"), {{"general", "msg/", 1}});
  // A checker or an emulator may need more room than that to start at all (and the two
  // programs may be built apart: the repair plain under valgrind, the list sanitized).
  const pty_harness::PlainRunResult small_preview = List(bbs, {"-l"}, limit);
  if (!small_preview.status.ExitedWith(0)) {
    GTEST_SKIP() << "tolvanex-list does not read a one-base list under \"" << limit << "\" here ("
                 << small_preview.status.Describe() << "), so it cannot show the limit";
  }
  const pty_harness::PlainRunResult small = Repair(bbs, limit);
  if (!small.status.ExitedWith(0) || ReadEntries(bbs.File("msg/general.sql")).size() != 3) {
    GTEST_SKIP() << "the product does not run a one-base list under \"" << limit << "\" here ("
                 << small.status.Describe() << "), so it cannot show the limit";
  }
  WriteSparseBaseList(bbs, 20000000);

  const pty_harness::PlainRunResult preview = List(bbs, {"-l"}, limit);
  EXPECT_TRUE(preview.status.ExitedWith(217)) << preview.status.Describe() << preview.errors;
  EXPECT_EQ(preview.output.find("record "), std::string::npos) << preview.output;
  EXPECT_NE(preview.output.find("stop: mbases.dat: out of memory (error 217)"), std::string::npos)
      << preview.output;

  const pty_harness::PlainRunResult run = Repair(bbs, limit);
  EXPECT_TRUE(run.status.ExitedWith(217)) << run.status.Describe() << run.output << run.errors;
  EXPECT_NE(run.output.find("Runtime error 217 at 0x"), std::string::npos) << run.output;
  EXPECT_EQ(ReadEntries(bbs.File("msg/general.sql")), (Entries{"BBBB", "CCCC", "DDDD"}))
      << "shifted by the small run only";
}

// Either program on `bbs` with no descriptor to spare beyond the base list's: a list it takes
// is walked up to the first last-read file, whose open fails (EMFILE), so that a list of tens
// of millions of records is known to be taken without being read through.
pty_harness::PlainRunResult WithOneDescriptor(const TempDirectory& bbs, bool list) {
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.command = {list ? kTolvanexListBinary : pty_harness::ProductBinary()};
  if (list) options.command.push_back("-l");
  options.input_bytes = "y";
  options.open_files = 5;  // the standard streams, the base list and its directory
  return pty_harness::RunPlain(options);
}

// On a 32-bit system the table's slots for more than 67,108,864 files cannot be counted, and
// a run keeps room for 64 identities beyond one a record: 67,108,801 records are refused as
// too many (status 215, not for memory) before any last-read file is opened, and 67,108,800
// are taken by that count, so that room for them is asked of the memory. A 32-bit process has
// no 3 GiB in one piece to give (status 217); where it has, the walk goes on to its first
// file. A 64-bit system counts further than any list reaches.
TEST(LongBaseList, OnA32BitSystemTheLongestListTakenIsTheOneTheErrorNames) {
  if constexpr (sizeof(std::size_t) > 4) {
    GTEST_SKIP() << "a 64-bit system: no base list reaches the bound";
  }
  TempDirectory bbs;
  WriteConfig(bbs.File("tarvix.dat"), "");
  WriteLastReadFiles(bbs);
  const Entries untouched = {"AAAA", "BBBB", "CCCC", "DDDD"};

  WriteSparseBaseList(bbs, 67108801);
  const pty_harness::PlainRunResult refused = WithOneDescriptor(bbs, true);
  EXPECT_TRUE(refused.status.ExitedWith(215)) << refused.status.Describe() << refused.errors;
  const std::string directory_line =
      "BBS directory " + bbs.path() + ": relative names are read from there\n";
  EXPECT_EQ(refused.output,
            "base list mbases.dat: 67108801 records\n" + directory_line +
                "stop: mbases.dat: more than 67108800 base records, the most a 32-bit system tells "
                "apart (error 215): a run would end here with status 215\n"
                "  a run changes no file before this stop\n");
  const pty_harness::PlainRunResult run_refused = WithOneDescriptor(bbs, false);
  EXPECT_TRUE(run_refused.status.ExitedWith(215))
      << run_refused.status.Describe() << run_refused.output << run_refused.errors;
  EXPECT_NE(run_refused.output.find("Runtime error 215 at 0x"), std::string::npos)
      << run_refused.output;

  WriteSparseBaseList(bbs, 67108800);
  const std::string header = "base list mbases.dat: 67108800 records\n" + directory_line;
  // The stop each program meets after the bound took the list: the memory's, or the first
  // last-read file's open.
  const struct {
    int status;
    std::string preview;
    std::string run_words;
  } beyond_the_bound[] = {
      {217,
       header + "stop: mbases.dat: out of memory (error 217): a run would end here with "
                "status 217\n  a run changes no file before this stop\n",
       "on mbases.dat in " + bbs.path() + ": out of memory (error 217)"},
      {4,
       header + "stop: msg/general.sql: too many open files (error 4): a run would end here "
                "with status 4\n  a run changes no file before this stop\n",
       "at base record 1, on msg/general.sql in " + bbs.path() + ": too many open files (error 4)"},
  };
  const pty_harness::PlainRunResult taken = WithOneDescriptor(bbs, true);
  const pty_harness::PlainRunResult run_taken = WithOneDescriptor(bbs, false);
  bool known = false;
  for (const auto& stop : beyond_the_bound) {
    if (!taken.status.ExitedWith(stop.status)) continue;
    known = true;
    EXPECT_EQ(taken.output, stop.preview);
    EXPECT_TRUE(run_taken.status.ExitedWith(stop.status))
        << run_taken.status.Describe() << run_taken.output << run_taken.errors;
    EXPECT_NE(run_taken.errors.find(stop.run_words), std::string::npos) << run_taken.errors;
  }
  EXPECT_TRUE(known) << "67,108,800 records: " << taken.status.Describe() << "\n"
                     << taken.output << taken.errors;
  EXPECT_EQ(ReadEntries(bbs.File("msg/general.sql")), untouched);
}

}  // namespace
}  // namespace tolvanex_test
