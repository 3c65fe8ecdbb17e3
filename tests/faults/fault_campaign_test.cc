// The fault campaign: the k-th file operation of a run fails, for every k the run reaches and
// each kind of fault, and what is left on disk and on the screen must be what a sysop may be
// left with: every last-read file unchanged, fully repaired, or (only the one whose repair
// failed) shifted up to the failing entry and not yet cut, or, when only the flush of its cut
// failed, shifted and cut. What the error stop then says on standard error (the file, the base
// record, the files repaired before it, the state of the file in hand) must be what the disk
// shows. The order of the flushes, which makes that hold after a power cut too, is checked on
// the calls of a clean run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_preload_list.h"
#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

const std::string kHeading = "\n* Processing last read pointers ...\n";

// One counted file operation, as the preload logs it.
struct Call {
  std::string name;  // open, pread, pwrite, ftruncate, fstat, fdatasync, fsync, close
  std::string path;
  bool operator==(const Call&) const = default;
};

struct FaultRun {
  pty_harness::PlainRunResult child;
  std::vector<Call> calls;
};

// The BBS of the campaign: bases of several entries (one with a trailing piece), one of a
// single entry, one whose last-read file is missing, one of another format.
struct CampaignBbs {
  TempDirectory directory;
  std::map<std::string, Bytes> original;  // last-read file name -> contents before the run
  std::vector<std::string> squish_files;  // in the order of the base list

  CampaignBbs() {
    const std::string root = directory.path() + "/";
    WriteConfig(directory.File("tarvix.dat"), root);
    WriteBaseList(directory.File("mbases.dat"), {{"general", root, 1},
                                                 {"single", root, 1},
                                                 {"missing", root, 1},
                                                 {"netmail", root, 0},
                                                 {"local", root, 1},
                                                 {"pair", root, 1}});
    Bytes general = EntryBytes({"G000", "G001", "G002", "G003", "G004", "G005"});
    general.push_back('g');
    general.push_back('!');
    original["general.sql"] = general;
    original["single.sql"] = EntryBytes({"S000"});
    original["netmail.sql"] = EntryBytes({"N000", "N001", "N002"});
    original["local.sql"] = EntryBytes({"L000", "L001", "L002"});
    original["pair.sql"] = EntryBytes({"P000", "P001"});
    for (const auto& [name, bytes] : original) WriteFileBytes(directory.File(name), bytes);
    squish_files = {"general.sql", "single.sql", "missing.sql", "local.sql", "pair.sql"};
  }

  std::string PathOf(const std::string& name) const { return directory.File(name); }
  // A file's bytes as text, which reads well in a failure message ("G001G002").
  std::string Contents(const std::string& name) const {
    const Bytes bytes = ReadFileBytes(PathOf(name));
    return std::string(bytes.begin(), bytes.end());
  }
};

// The file after `moved` entries went one slot down, not yet cut.
Bytes PartlyShifted(const Bytes& bytes, std::size_t moved) {
  Bytes result = bytes;
  std::copy_n(bytes.begin() + 4, 4 * moved, result.begin());
  return result;
}

// The file fully repaired: files of fewer than 2 entries stay as they are.
Bytes Repaired(const Bytes& bytes) {
  const std::size_t entries = bytes.size() / 4;
  if (entries < 2) return bytes;
  Bytes result = PartlyShifted(bytes, entries - 1);
  result.resize(4 * (entries - 1));
  return result;
}

// The calls logged, with paths inside the BBS directory written relative to it, so that runs
// in different directories compare.
std::vector<Call> ReadCallLog(const std::string& file, const std::string& directory) {
  std::vector<Call> calls;
  std::ifstream log(file);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    long number = 0;
    Call call;
    fields >> number >> call.name;
    std::getline(fields >> std::ws, call.path);
    if (call.path.starts_with(directory + "/")) call.path.erase(0, directory.size() + 1);
    if (call.path == directory) call.path = ".";  // the base list's directory
    calls.push_back(call);
  }
  return calls;
}

// Runs the utility on `bbs` answering Y, with the `at`-th counted call failing with `kind`
// (an errno value, or "short").
FaultRun RunWithFault(const CampaignBbs& bbs, long at, const std::string& kind) {
  const std::string log = bbs.directory.File("calls.log");
  std::remove(log.c_str());
  FaultRun run;
  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.directory.path();
  options.input_bytes = "y";
  options.limit_ms = 60000;  // generous: a run takes milliseconds
  // The binary itself, never under a wrapper: the preload must count the utility's calls.
  options.command = {pty_harness::ProductBinary()};
  options.environment = {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_LOG=" + log,
                         "TOLVANEX_FAULT_AT=" + std::to_string(at), "TOLVANEX_FAULT_KIND=" + kind};
  run.child = pty_harness::RunPlain(options);
  run.calls = ReadCallLog(log, bbs.directory.path());
  return run;
}

std::string Visible(const std::string& bytes) {
  std::string shown;
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '\n') {
      shown += "\\n\n";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

std::string Describe(const FaultRun& run) {
  std::ostringstream text;
  text << run.child.status.Describe() << "\nstdout:\n"
       << Visible(run.child.output) << "\nstderr:\n"
       << run.child.errors << "\ncalls:";
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    text << "\n  " << i + 1 << " " << run.calls[i].name << " " << run.calls[i].path;
  }
  return text.str();
}

// A kind of fault and the calls it is tried on.
struct FaultKind {
  const char* label;
  std::string setting;  // TOLVANEX_FAULT_KIND
  std::vector<std::string> calls;
  // What the run must make of it: a retry that changes nothing, or a real failure.
  bool transparent;
  int error_stop_status;    // for a failing read, write, count, flush or cut
  bool asked_again = true;  // a transparent fault: the call is made once more
};

const std::vector<std::string> kAllCalls = {"open",  "pread",     "pwrite", "ftruncate",
                                            "fstat", "fdatasync", "fsync",  "close"};
const std::vector<std::string> kFlushes = {"fdatasync", "fsync"};

std::vector<FaultKind> FaultKinds() {
  return {
      {"EIO", std::to_string(EIO), kAllCalls, false, 101},
      {"ENOSPC", std::to_string(ENOSPC), {"pwrite", "fdatasync", "fsync"}, false, 101},
      {"EACCES", std::to_string(EACCES), {"open"}, false, 0},
      {"ENOENT", std::to_string(ENOENT), {"open"}, false, 0},
      // Interrupted calls are asked again. fstat is not tried: it never fails with EINTR.
      {"EINTR",
       std::to_string(EINTR),
       {"open", "pread", "pwrite", "ftruncate", "fdatasync", "fsync", "close"},
       true,
       0},
      // A file system that cannot flush at all: the run goes on as if the flush had been made.
      {"EINVAL", std::to_string(EINVAL), kFlushes, true, 0, false},
      {"EOPNOTSUPP", std::to_string(EOPNOTSUPP), kFlushes, true, 0, false},
      // Half of the bytes asked for: the rest must be asked for again.
      {"short", "short", {"pread", "pwrite"}, true, 0},
  };
}

// Counts the calls of `name` on `path` (on any file: "") among the first `before` calls.
std::size_t CountCalls(const std::vector<Call>& calls, std::size_t before, const std::string& name,
                       const std::string& path) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < before && i < calls.size(); ++i) {
    count += calls[i].name == name && (path.empty() || calls[i].path == path);
  }
  return count;
}

// The base list's directory, opened for its lock alone: the one path the run opens that is
// neither a BBS file nor a last-read file ("." in the log read back).
bool IsDirectory(const std::string& path) {
  return !path.ends_with(".dat") && !path.ends_with(".sql");
}

// Index (0-based) of the first open of the base list's directory, or calls.size().
std::size_t DirectoryOpen(const std::vector<Call>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "open" && IsDirectory(calls[i].path)) return i;
  }
  return calls.size();
}

// Index (0-based) of the first call of `name` on `path`, or calls.size().
std::size_t FirstCall(const std::vector<Call>& calls, const std::string& name,
                      const std::string& path) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == name && calls[i].path == path) return i;
  }
  return calls.size();
}

bool IsAddressLine(const std::string& line, std::string_view start) {
  if (line.size() != start.size() + 8 || !line.starts_with(start)) return false;
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(start.size()), line.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The error stop: "Runtime error N at 0x" and the failing check's address, that address again
// as the first trace line, the callers' addresses, an empty line; nothing after it.
constexpr std::size_t kTraceLinesOnTerminal = 9;
constexpr std::size_t kTraceLinesElsewhere = 257;

void ExpectErrorStop(const std::string& tail, int number, std::size_t most_trace_lines) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = tail.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(tail.substr(start, end - start));
  }
  ASSERT_EQ(start, tail.size()) << "unended last line:\n" << Visible(tail);
  ASSERT_GE(lines.size(), 3U) << Visible(tail);
  const std::string first = "Runtime error " + std::to_string(number) + " at 0x";
  ASSERT_TRUE(IsAddressLine(lines[0], first)) << Visible(tail);
  EXPECT_EQ(lines[1], "  0x" + lines[0].substr(first.size())) << Visible(tail);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(IsAddressLine(lines[i], "  0x")) << "line " << i << ":\n" << Visible(tail);
  }
  EXPECT_LE(lines.size(), most_trace_lines + 2);
  EXPECT_EQ(lines.back(), "");
}

void PrintTo(const FaultKind& kind, std::ostream* out) { *out << kind.label; }

// What a run must come to when call k (1-based) of the clean run `clean_calls` fails with
// `kind`; k past the clean run's end means a run with no fault.
struct Outcome {
  enum class Effect { kNone, kOpenRefused, kErrorStop } effect = Effect::kNone;
  int status = 0;
  bool heading_written = true;
  std::string refusal_line;  // for a BBS file that cannot be opened
  std::map<std::string, Bytes> files;
  // For an error stop, or a BBS file that cannot be opened, what its words on standard error
  // must tell.
  int error_number = 0;      // the fault's
  std::string failed_path;   // as the call log names it
  std::size_t record = 0;    // the base record the walk was at, 0 before the first
  std::size_t records = 0;   // the records of the base list: past them, its end test
  std::size_t repaired = 0;  // last-read files repaired before the stop
  std::size_t moved = 0;     // entries of the failed file written to their new slot...
  std::size_t entries = 0;   // ...of those that move
  bool cut = false;
  bool nothing_changed = false;  // no byte of any last-read file was written
};

Outcome ExpectedOutcome(const std::vector<Call>& clean_calls, std::size_t k, const FaultKind& kind,
                        const std::map<std::string, Bytes>& original) {
  Outcome outcome;
  for (const auto& [name, bytes] : original) {
    outcome.files[name] = name == "netmail.sql" ? bytes : Repaired(bytes);
  }
  if (k > clean_calls.size() || kind.transparent) return outcome;
  const Call& failed = clean_calls[k - 1];
  if (failed.name == "close") return outcome;  // a failing close loses nothing: data is written
  outcome.error_number = std::atoi(kind.setting.c_str());
  outcome.failed_path = failed.path;

  const bool bbs_file = failed.path == "tarvix.dat" || failed.path == "mbases.dat";
  // The fstat right after an open is the open's own look at what it reached (a regular file
  // only): failing, it fails the open.
  const bool in_open = failed.name == "open" ||
                       (failed.name == "fstat" && k >= 2 && clean_calls[k - 2].name == "open" &&
                        clean_calls[k - 2].path == failed.path);
  if (in_open && bbs_file) {
    outcome.effect = Outcome::Effect::kOpenRefused;
    outcome.status = 1;
    outcome.heading_written = false;
    outcome.refusal_line = failed.path == "tarvix.dat" ? "ERROR: Unable to read TARVIX.DAT\n"
                                                       : "ERROR: Unable to read MBASES.DAT\n";
    outcome.files = original;
    return outcome;
  }
  // A last-read file that is not there or not ours is skipped and the run goes on; any other
  // failure of its open stops the run like a failing read, before the file is touched. The
  // base list's directory that is not there or not ours to read leaves the run under the
  // list's lock alone: it goes on as a clean one.
  if (failed.name == "open" && kind.error_stop_status == 0) {
    outcome.effect = Outcome::Effect::kOpenRefused;
    if (original.contains(failed.path)) outcome.files[failed.path] = original.at(failed.path);
    return outcome;
  }

  outcome.effect = Outcome::Effect::kErrorStop;
  outcome.status = kind.error_stop_status;
  // The heading follows the locks, the directory's taken first.
  outcome.heading_written = DirectoryOpen(clean_calls) < k - 1;
  outcome.records = CountCalls(clean_calls, clean_calls.size(), "pread", "mbases.dat");
  // The list's size is counted and its identity taken (its second and third fstat, after the
  // open's own) before its first record is reached; each later call on the list is at the
  // record it goes on to read, and a last-read file's at the record just read.
  const std::size_t records_read = CountCalls(clean_calls, k - 1, "pread", "mbases.dat");
  if (failed.path == "mbases.dat") {
    const bool counting =
        failed.name == "fstat" && CountCalls(clean_calls, k, "fstat", "mbases.dat") <= 3;
    outcome.record = counting ? 0 : records_read + 1;
  } else if (failed.path != "tarvix.dat" && !IsDirectory(failed.path)) {
    outcome.record = records_read;
  }
  // A file is repaired once the flush of its cut has been made.
  outcome.repaired = CountCalls(clean_calls, k - 1, "fsync", "");
  outcome.moved = CountCalls(clean_calls, k - 1, "pwrite", failed.path);
  outcome.cut = CountCalls(clean_calls, k - 1, "ftruncate", failed.path) != 0;
  if (original.contains(failed.path)) outcome.entries = original.at(failed.path).size() / 4 - 1;
  outcome.nothing_changed = CountCalls(clean_calls, k - 1, "pwrite", "") == 0;
  for (const auto& [name, bytes] : original) {
    if (name == failed.path && CountCalls(clean_calls, k - 1, "ftruncate", name) != 0) {
      outcome.files[name] = Repaired(bytes);  // only the flush of the cut failed
    } else if (name == failed.path) {
      // Shifted up to the failing entry, or every entry if their flush failed; not cut.
      outcome.files[name] = PartlyShifted(bytes, CountCalls(clean_calls, k - 1, "pwrite", name));
    } else if (FirstCall(clean_calls, "open", name) >= k - 1) {
      outcome.files[name] = bytes;  // not reached
    }
  }
  return outcome;
}

// The cause of a failure with `error_number` as the words give it: in plain words where the
// error number's meaning alone would mislead, then that meaning and the number.
std::string Cause(int error_number, int status) {
  const std::map<int, std::string> meanings = {{2, "file not found"},
                                               {4, "too many open files"},
                                               {5, "access denied"},
                                               {101, "disk error"},
                                               {217, "out of memory"}};
  const std::map<int, std::string> plain = {{EIO, "an input/output error of the disk"},
                                            {ENOSPC, "the disk is full"}};
  const std::string number = "error " + std::to_string(status) + ")";
  if (plain.contains(error_number)) {
    return plain.at(error_number) + " (" + meanings.at(status) + ", " + number;
  }
  return meanings.at(status) + " (" + number;
}

// The error a fault at the open of a BBS file gives, by the errno table of the error stop.
int IoErrorOf(int error_number) {
  const std::map<int, int> statuses = {{ENOENT, 2}, {EACCES, 5}, {EIO, 101}, {ENOSPC, 101}};
  return statuses.at(error_number);
}

const std::string kNothingChanged =
    "tolvanex: Nothing was changed: every last-read file is as it was.\n";
const std::string kMendAndRun = "tolvanex: Mend the cause and run tolvanex once more.\n";
const std::string kCheckEachFile =
    "tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz\n";

// Where a BBS file cannot be opened: which, why, that nothing was changed, and what to do.
std::string UnopenableWords(const Outcome& outcome, const CampaignBbs& bbs) {
  const bool configuration = outcome.failed_path == "tarvix.dat";
  const int status = IoErrorOf(outcome.error_number);
  std::string words =
      "tolvanex: The run stopped on " +
      (configuration ? "tarvix.dat in " + bbs.directory.path() : bbs.PathOf(outcome.failed_path)) +
      ": ";
  std::string remedy = kMendAndRun;
  if (outcome.error_number == EACCES) {
    words += "not readable and writable by this user (access denied, error 5)";
    remedy =
        "tolvanex: The BBS files are opened for reading and writing, as the BBS opens them: run "
        "tolvanex as the user that owns them, or let this user read and write this one, and run "
        "tolvanex once more.\n";
  } else {
    words += Cause(outcome.error_number, status);
  }
  if (outcome.error_number == ENOENT && configuration) {
    remedy =
        "tolvanex: Run tolvanex in the directory that holds tarvix.dat, or name that directory: "
        "tolvanex BBS-DIR.\n";
  } else if (outcome.error_number == ENOENT) {
    remedy = "tolvanex: The base list's name is the DataPath of tarvix.dat, \"" +
             bbs.directory.path() +
             "/\", followed by mbases.dat: mend that DataPath (it ends with its own /) or put the "
             "base list there, and run tolvanex once more.\n";
  }
  return words + ".\n" + kNothingChanged + remedy;
}

// The words on standard error after an error stop, or where a BBS file cannot be opened, as the
// outcome says they must read; none for any other end.
std::string ExpectedWords(const Outcome& outcome, const CampaignBbs& bbs) {
  if (outcome.effect == Outcome::Effect::kOpenRefused && !outcome.refusal_line.empty()) {
    return UnopenableWords(outcome, bbs);
  }
  if (outcome.effect != Outcome::Effect::kErrorStop) return "";
  const std::string file = outcome.failed_path == "tarvix.dat"
                               ? "tarvix.dat in " + bbs.directory.path()
                           : outcome.failed_path == "." ? bbs.directory.path()
                                                        : bbs.PathOf(outcome.failed_path);
  const bool past_the_end = outcome.record > outcome.records;
  std::string words = "tolvanex: The run stopped ";
  if (past_the_end) {
    words += "at the end of the base list (" + std::to_string(outcome.records) + " records), ";
  } else if (outcome.record != 0) {
    words += "at base record " + std::to_string(outcome.record) + ", ";
  }
  words += "on " + file + ": " + Cause(outcome.error_number, outcome.status) + ".\n";
  if (outcome.nothing_changed) return words + kNothingChanged + kMendAndRun;
  if (past_the_end) {
    // Every base was dealt with: nothing is left to repair, and a second run would shift all.
    return words + "tolvanex: Every base was dealt with: " + std::to_string(outcome.repaired) +
           " last-read files were repaired.\n"
           "tolvanex: Do not run tolvanex again: a second run would shift every file once "
           "more.\n" +
           kCheckEachFile;
  }
  if (outcome.repaired == 0) {
    words += "tolvanex: No last-read file was repaired before it.\n";
  } else {
    words += "tolvanex: " + std::to_string(outcome.repaired) +
             (outcome.repaired == 1 ? " last-read file was" : " last-read files were") +
             " repaired before it.\n";
  }
  if (outcome.moved != 0) {
    words += "tolvanex: " + file + ": " + std::to_string(outcome.moved) + " of " +
             std::to_string(outcome.entries) +
             (outcome.cut ? " entries moved and cut.\n" : " entries moved, not cut.\n") +
             "tolvanex: The bases after it are untouched.\n";
  } else {
    words += "tolvanex: Base record " + std::to_string(outcome.record) +
             " and the bases after it are untouched.\n";
  }
  return words +
         "tolvanex: To start again: restore the whole backup, mend the cause, and run tolvanex "
         "once more.\n" +
         kCheckEachFile;
}

// What the words say was repaired before the stop is what the disk holds: that many files
// besides the failed one are repaired, and with nothing changed, no file is.
void ExpectWordsMatchDisk(const CampaignBbs& bbs, const Outcome& outcome) {
  if (outcome.effect != Outcome::Effect::kErrorStop) return;
  std::size_t repaired_on_disk = 0;
  for (const auto& [name, bytes] : bbs.original) {
    const Bytes now = ReadFileBytes(bbs.PathOf(name));
    if (outcome.nothing_changed) {
      EXPECT_EQ(now, bytes) << name << " changed, yet the words say nothing was";
    }
    repaired_on_disk += name != outcome.failed_path && now != bytes && now == Repaired(bytes);
  }
  EXPECT_EQ(repaired_on_disk, outcome.repaired);
}

void ExpectFiles(const CampaignBbs& bbs, const Outcome& outcome) {
  for (const auto& [name, bytes] : outcome.files) {
    EXPECT_EQ(bbs.Contents(name), std::string(bytes.begin(), bytes.end())) << name;
  }
  struct stat status;
  EXPECT_NE(stat(bbs.PathOf("missing.sql").c_str(), &status), 0) << "a file was created";
}

// The calls of a run with no fault, checked to be the whole repair.
std::vector<Call> CleanCalls(std::string* screen_text) {
  CampaignBbs bbs;
  const FaultRun clean = RunWithFault(bbs, 0, "0");
  EXPECT_TRUE(clean.child.status.ExitedWith(0) && clean.child.errors.empty()) << Describe(clean);
  ExpectFiles(bbs, ExpectedOutcome(clean.calls, clean.calls.size() + 1, {}, bbs.original));
  EXPECT_GE(clean.calls.size(), 40U) << Describe(clean);
  EXPECT_TRUE(!clean.calls.empty() && clean.calls.front() == (Call{"open", "tarvix.dat"}))
      << Describe(clean);
  EXPECT_TRUE(clean.child.output.ends_with(kHeading)) << Describe(clean);
  if (screen_text != nullptr) *screen_text = clean.child.output;
  return clean.calls;
}

class FaultCampaign : public ::testing::TestWithParam<FaultKind> {};

TEST_P(FaultCampaign, EveryFailingFileOperationLeavesOnlyAllowedStates) {
  const FaultKind& kind = GetParam();

  // A run with no fault: the calls the campaign walks through, and the screen text it makes.
  std::string clean_out;
  const std::vector<Call> clean_calls = CleanCalls(&clean_out);
  ASSERT_FALSE(HasFailure());
  const std::string before_heading = clean_out.substr(0, clean_out.size() - kHeading.size());

  int runs = 0;
  std::size_t max_k = 0;
  for (std::size_t k = 1; k <= clean_calls.size() + 1; ++k) {
    const bool reached = k <= clean_calls.size();
    // Up to the k-th call the run is the clean one, so the clean run says what the call is.
    if (reached && std::find(kind.calls.begin(), kind.calls.end(), clean_calls[k - 1].name) ==
                       kind.calls.end()) {
      continue;
    }
    CampaignBbs bbs;
    const FaultRun run = RunWithFault(bbs, static_cast<long>(k), kind.setting);
    ++runs;
    max_k = k;
    const Call failed = reached ? clean_calls[k - 1] : Call{"(none)", ""};
    SCOPED_TRACE(::testing::Message() << kind.label << " at call " << k << ": " << failed.name
                                      << " " << failed.path << "\n"
                                      << Describe(run));

    ASSERT_TRUE(run.child.status.exited) << "did not end by exit";
    // Everything before the fault happened as in the clean run, the fault itself included.
    ASSERT_GE(run.calls.size(), k - 1);
    EXPECT_TRUE(std::equal(
        clean_calls.begin(),
        clean_calls.begin() + static_cast<std::ptrdiff_t>(std::min(k, clean_calls.size())),
        run.calls.begin()));
    if (!reached) {
      EXPECT_EQ(run.calls.size(), clean_calls.size()) << "the run went past its clean end";
    } else if (kind.transparent) {
      // Asked again after the interruption or the short transfer; close is never asked again.
      const bool asked_again = kind.asked_again && failed.name != "close";
      EXPECT_EQ(run.calls.size(), clean_calls.size() + (asked_again ? 1 : 0));
    }

    const Outcome expected = ExpectedOutcome(clean_calls, k, kind, bbs.original);
    EXPECT_EQ(run.child.status.code, expected.status);
    // Nothing else on standard error: a sanitizer report or another complaint would land there.
    EXPECT_EQ(run.child.errors, ExpectedWords(expected, bbs));
    ExpectWordsMatchDisk(bbs, expected);
    const std::string expected_out =
        before_heading + (expected.heading_written ? kHeading : "") + expected.refusal_line;
    if (expected.effect == Outcome::Effect::kErrorStop) {
      ASSERT_TRUE(run.child.output.starts_with(expected_out)) << "expected before the error stop:\n"
                                                              << Visible(expected_out);
      ExpectErrorStop(run.child.output.substr(expected_out.size()), expected.status,
                      kTraceLinesElsewhere);
    } else {
      EXPECT_EQ(run.child.output, expected_out);
    }
    ExpectFiles(bbs, expected);
    if (HasFailure()) break;  // one broken k tells the story; the rest would repeat it
  }
  std::cout << "[ campaign ] " << kind.label << ": " << runs << " runs, k from 1 to " << max_k
            << " (a clean run makes " << clean_calls.size() << " file operations; the run at k "
            << clean_calls.size() + 1 << " no longer reaches its fault)" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultCampaign, ::testing::ValuesIn(FaultKinds()),
                         [](const ::testing::TestParamInfo<FaultKind>& kind_info) {
                           return std::string(kind_info.param.label);
                         });

// Whether a last-read file whose open fails is passed over or stops the run depends on why it
// failed: only a file that is not there, or not ours to rewrite, is passed over. Stopping on
// anything else keeps a run from ending with 0 while bases were left out, which a second run
// could never mend. local.sql is the one that fails: general.sql before it is repaired.
TEST(LastReadOpenFailure, IsPassedOverOnlyWhenTheFileIsNotThereOrNotOurs) {
  struct Case {
    const char* label;
    int error_number;
    int status;  // 0: passed over, the run goes on
  };
  const Case cases[] = {
      {"ENOENT", ENOENT, 0},
      {"ENOTDIR", ENOTDIR, 0},
      {"ELOOP", ELOOP, 0},
      {"ENAMETOOLONG", ENAMETOOLONG, 0},
      {"EISDIR", EISDIR, 0},
      {"ENXIO", ENXIO, 0},
      {"ENODEV", ENODEV, 0},
      {"EACCES", EACCES, 0},
      {"EPERM", EPERM, 0},
      {"ETXTBSY", ETXTBSY, 0},
      {"EMFILE", EMFILE, 4},
      {"ENFILE", ENFILE, 4},
      {"EIO", EIO, 101},
      {"ENOMEM", ENOMEM, 217},
      {"EOVERFLOW", EOVERFLOW, 101},
  };
  std::string clean_out;
  const std::vector<Call> clean_calls = CleanCalls(&clean_out);
  ASSERT_FALSE(HasFailure());
  const std::size_t k = FirstCall(clean_calls, "open", "local.sql") + 1;
  ASSERT_LE(k, clean_calls.size());
  for (const Case& c : cases) {
    const FaultKind kind = {c.label, std::to_string(c.error_number), {"open"}, false, c.status};
    CampaignBbs bbs;
    const FaultRun run = RunWithFault(bbs, static_cast<long>(k), kind.setting);
    SCOPED_TRACE(::testing::Message() << c.label << "\n" << Describe(run));
    const Outcome expected = ExpectedOutcome(clean_calls, k, kind, bbs.original);
    EXPECT_TRUE(run.child.status.ExitedWith(c.status));
    EXPECT_EQ(run.child.errors, ExpectedWords(expected, bbs));
    if (c.status == 0) {
      EXPECT_EQ(run.child.output, clean_out);
    } else {
      ASSERT_TRUE(run.child.output.starts_with(clean_out));
      ExpectErrorStop(run.child.output.substr(clean_out.size()), c.status, kTraceLinesElsewhere);
    }
    ExpectFiles(bbs, expected);
    EXPECT_EQ(bbs.Contents("pair.sql"), c.status == 0 ? "P001" : "P000P001");
  }
}

// The same faults with the run on a terminal: whatever ends the run, the terminal's modes
// come back as they were. A few representative faults; the campaign above covers every call.
struct TerminalFault {
  const char* label;
  Call call;       // which call fails: the first of its kind on its file...
  int occurrence;  // ...or the n-th (1-based)
  FaultKind kind;
};

class FaultsOnATerminal : public ::testing::TestWithParam<TerminalFault> {};

void PrintTo(const TerminalFault& fault, std::ostream* out) { *out << fault.label; }

using pty_harness::SameModes;

TEST_P(FaultsOnATerminal, RestoreTheTerminalModes) {
  const TerminalFault& fault = GetParam();
  const std::vector<Call> clean_calls = CleanCalls(nullptr);
  ASSERT_FALSE(HasFailure());
  std::size_t k = 0;
  for (int seen = 0; k < clean_calls.size() && seen < fault.occurrence; ++k) {
    seen += clean_calls[k] == fault.call;
  }
  ASSERT_TRUE(k >= 1 && clean_calls[k - 1] == fault.call) << "the clean run makes no such call";

  CampaignBbs bbs;
  const std::string log = bbs.directory.File("calls.log");
  pty_harness::PtyRun run(bbs.directory.path(), {25, 80});
  termios modes = run.SlaveModes();
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // line ends arrive as written
  run.SetSlaveModes(modes);
  const termios before = run.SlaveModes();
  ASSERT_TRUE(
      run.Start({"/usr/bin/env", "LD_PRELOAD=" + PreloadList(), "TOLVANEX_FAULT_LOG=" + log,
                 "TOLVANEX_FAULT_AT=" + std::to_string(k),
                 "TOLVANEX_FAULT_KIND=" + fault.kind.setting, pty_harness::ProductBinary()}));
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor("(Y/N): ")) << run.Transcript();
  run.Send("y");
  const pty_harness::ExitStatus status = run.WaitForExit();
  SCOPED_TRACE(::testing::Message() << "fault at call " << k << "\n" << run.Transcript());

  const Outcome expected = ExpectedOutcome(clean_calls, k, fault.kind, bbs.original);
  EXPECT_TRUE(status.ExitedWith(expected.status)) << status.Describe();
  EXPECT_TRUE(SameModes(run.SlaveModes(), before)) << "terminal modes not restored";
  // Standard error is the terminal here: a sanitizer report would land in the output.
  EXPECT_EQ(run.Output().find("Sanitizer"), std::string::npos);
  EXPECT_EQ(run.Output().find("runtime error:"), std::string::npos);
  const std::vector<Call> calls = ReadCallLog(log, bbs.directory.path());
  ASSERT_GE(calls.size(), k);
  EXPECT_EQ(calls[k - 1], fault.call);
  if (expected.effect == Outcome::Effect::kErrorStop) {
    // On a terminal the trace is cut to nine lines; standard error, the same terminal, follows.
    const std::size_t stop = run.Output().find("Runtime error ");
    ASSERT_NE(stop, std::string::npos);
    const std::size_t words = run.Output().find("\n\n", stop);
    ASSERT_NE(words, std::string::npos);
    ExpectErrorStop(run.Output().substr(stop, words + 2 - stop), expected.status,
                    kTraceLinesOnTerminal);
    EXPECT_EQ(run.Output().substr(words + 2), ExpectedWords(expected, bbs));
  } else if (!expected.refusal_line.empty()) {
    // The console ends the line with the terminal's movements, not a bare LF; the words follow
    // once the terminal is back in its own modes.
    const std::string line = expected.refusal_line.substr(0, expected.refusal_line.size() - 1);
    EXPECT_TRUE(run.Output().ends_with(line + "\r\n" + ExpectedWords(expected, bbs)));
  }
  ExpectFiles(bbs, expected);
}

const FaultKind kEio = {"EIO", std::to_string(EIO), kAllCalls, false, 101};
const FaultKind kEnospc = {"ENOSPC", std::to_string(ENOSPC), {"pwrite", "fsync"}, false, 101};
const FaultKind kEacces = {"EACCES", std::to_string(EACCES), {"open"}, false, 0};

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsOnATerminal,
    ::testing::Values(TerminalFault{"ConfigUnopenable", {"open", "tarvix.dat"}, 1, kEacces},
                      TerminalFault{"BaseListReadFails", {"pread", "mbases.dat"}, 2, kEio},
                      TerminalFault{"WriteFailsMidFile", {"pwrite", "general.sql"}, 3, kEnospc},
                      TerminalFault{"CutFails", {"ftruncate", "pair.sql"}, 1, kEio},
                      TerminalFault{"DataFlushFails", {"fdatasync", "general.sql"}, 1, kEio},
                      TerminalFault{"CutFlushFails", {"fsync", "local.sql"}, 1, kEnospc},
                      TerminalFault{"LastReadFileUnopenable", {"open", "local.sql"}, 1, kEacces}),
    [](const ::testing::TestParamInfo<TerminalFault>& fault_info) {
      return std::string(fault_info.param.label);
    });

// The order that keeps a power cut from leaving a cut file whose entries were not moved: on
// every repaired file, the last entry is written, the entries are flushed, the file is cut,
// the cut is flushed and only then is the file closed. Nothing else is ever flushed.
TEST(FlushOrder, EachRepairedFileIsFlushedBeforeItsCutAndAfterIt) {
  const std::vector<Call> calls = CleanCalls(nullptr);
  ASSERT_FALSE(HasFailure());
  std::set<std::string> flushed;
  for (const Call& call : calls) {
    if (call.name == "fdatasync" || call.name == "fsync") flushed.insert(call.path);
  }
  // The files of two entries or more; the one of a single entry is not written.
  EXPECT_EQ(flushed, (std::set<std::string>{"general.sql", "local.sql", "pair.sql"}));

  for (const std::string& name : flushed) {
    std::vector<std::string> own;  // this file's calls, in order
    for (const Call& call : calls) {
      if (call.path == name) own.push_back(call.name);
    }
    const auto last_write = std::find(own.rbegin(), own.rend(), "pwrite");
    ASSERT_NE(last_write, own.rend()) << name << " was never written";
    const std::vector<std::string> after_writes(last_write.base(), own.end());
    EXPECT_EQ(after_writes, (std::vector<std::string>{"fdatasync", "ftruncate", "fsync", "close"}))
        << name;
    for (const char* once : {"fdatasync", "ftruncate", "fsync", "close"}) {
      EXPECT_EQ(std::count(own.begin(), own.end(), once), 1) << name << ": " << once;
    }
  }
}

// A last-read file that another writer shortens between the run's two counts of it (the
// last fstat before its first write): one that holds fewer than two entries then is left as
// the second count finds it, and a longer one is shifted over what that count found, never cut
// below those entries.
TEST(ShrinkingFile, IsLeftOrShiftedAsTheSecondCountFindsIt) {
  const std::vector<Call> calls = CleanCalls(nullptr);
  ASSERT_FALSE(HasFailure());
  long fstats = 0;
  long second_count = 0;
  for (const Call& call : calls) {
    if (call.path != "general.sql") continue;
    if (call.name == "pwrite") break;
    if (call.name == "fstat") second_count = ++fstats;
  }
  ASSERT_GE(second_count, 2) << "general.sql is counted twice before its first write";

  const struct {
    std::size_t shrunk_to;  // bytes
    const char* after;      // the file's bytes after the run
  } cases[] = {
      {0, ""}, {4, "G000"}, {6, "G000G0"}, {8, "G001"}, {13, "G001G002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("shrunk to " + std::to_string(c.shrunk_to) + " bytes");
    CampaignBbs bbs;
    pty_harness::PlainRunOptions options;
    options.working_directory = bbs.directory.path();
    options.input_bytes = "y";
    options.limit_ms = 60000;
    options.command = {pty_harness::ProductBinary()};
    options.environment = {
        "LD_PRELOAD=" + PreloadList(),
        "TOLVANEX_SHRINK_AT=" + std::to_string(second_count) + " " + bbs.PathOf("general.sql"),
        "TOLVANEX_SHRINK_TO=" + std::to_string(c.shrunk_to)};
    const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << run.errors;
    EXPECT_EQ(bbs.Contents("general.sql"), c.after);
    for (const char* other : {"local.sql", "pair.sql"}) {
      EXPECT_EQ(ReadFileBytes(bbs.PathOf(other)), Repaired(bbs.original.at(other))) << other;
    }
  }
}

}  // namespace
}  // namespace tolvanex_test
