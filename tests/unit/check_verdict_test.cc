// The verdict of a check, over the whole picture. For every picture with each state's count 0
// or 1 and each mark (skipped, not in the base list, gone, a stop) both ways: a clean status
// only where it is true; wherever a file shows a run's work, no advice of what a run would do
// or of a new backup; the guarded run alone (no restore) advised exactly where a run's work
// shows beside files not yet repaired and the guarded run goes on from every file's state, a
// restore first wherever a file is shifted more than once or changed by several runs, and
// never a run but the guarded one. Then the words of the cases a sysop meets, and the two
// lines as they are written, the backup named in the commands.
#include "list/check_verdict.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

constexpr int kStates = kCheckStateCount;

std::int64_t& Of(CheckPicture& picture, CheckState state) {
  return picture.of[static_cast<int>(state)];
}

// The states by their short names, in the order of CheckState.
const char* const kNames[kStates] = {"as",   "once",   "shifted",   "interrupted", "several",
                                     "left", "partly", "otherwise", "lacking"};

std::string Describe(const CheckPicture& picture) {
  std::string text;
  for (int state = 0; state < kStates; ++state) {
    text += std::string(kNames[state]) + "=" + std::to_string(picture.of[state]) + " ";
  }
  text += "skipped=" + std::to_string(picture.skipped) +
          " unlisted=" + std::to_string(picture.unlisted) +
          " gone=" + std::to_string(picture.gone) + (picture.run_would_stop ? " stop" : " no-stop");
  return text;
}

bool Has(const std::string& words, const std::string& part) {
  return words.find(part) != std::string::npos;
}

const std::string kAsItIsNow = "the backup holds every file as it is now";
const std::string kRepairedOnce = "every file repaired exactly once";
const std::string kRestore = "tolvanex-list --restore BACKUP";
const std::string kGuardedRun = "tolvanex --backup BACKUP";
const std::string kRunOnce = "run once with " + kGuardedRun;
const std::string kRunOnceMore = "run " + kGuardedRun +
                                 " once more: it goes on from each file's state and repairs every "
                                 "file exactly once";

std::size_t Occurrences(const std::string& words, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = words.find(part); at != std::string::npos; at = words.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(CheckVerdict, EveryPictureGetsAVerdictThatIsTrueAndNeverLeadsToASecondRun) {
  int pictures = 0;
  for (int states = 0; states < 1 << kStates; ++states) {
    for (int marks = 0; marks < 16; ++marks) {
      CheckPicture picture;
      std::int64_t files = 0;
      for (int state = 0; state < kStates; ++state) {
        picture.of[state] = (states >> state) & 1;
        files += picture.of[state];
      }
      picture.skipped = marks & 1;
      picture.unlisted = (marks >> 1) & 1;
      picture.gone = (marks >> 2) & 1;
      picture.run_would_stop = ((marks >> 3) & 1) != 0;
      // Skipped and unlisted files are among the compared ones.
      if (picture.skipped > files || picture.unlisted > files) continue;
      ++pictures;
      SCOPED_TRACE(Describe(picture));

      const std::int64_t as = Of(picture, CheckState::kAsInBackup);
      const std::int64_t once = Of(picture, CheckState::kRepairedOnce);
      const std::int64_t shifted = Of(picture, CheckState::kShifted);
      const std::int64_t interrupted = Of(picture, CheckState::kInterrupted);
      const std::int64_t several = Of(picture, CheckState::kSeveralRuns);
      const std::int64_t left = Of(picture, CheckState::kLeftAsItIs);
      const std::int64_t partly = Of(picture, CheckState::kPartlyPutBack);
      const std::int64_t otherwise = Of(picture, CheckState::kChangedOtherwise);
      const std::int64_t lacking = Of(picture, CheckState::kNotInBackup);
      const bool nothing_unaccounted =
          picture.gone == 0 && picture.unlisted == 0 && !picture.run_would_stop;
      const bool as_it_is_now = as + left == files && picture.skipped == 0 && nothing_unaccounted;
      const bool repaired_once = once != 0 && once + left == files && nothing_unaccounted;
      // A file partly put back was in a run's state when the restore began on it.
      const bool worked = once + shifted + interrupted + several + partly != 0;

      const VerdictWords verdict = DecideVerdict(picture);
      ASSERT_NE(verdict.words, nullptr);
      const std::string words = verdict.words;
      EXPECT_EQ(verdict.status, as_it_is_now || repaired_once ? 0 : kCheckFailed) << words;
      if (as_it_is_now) {
        EXPECT_EQ(words, kAsItIsNow);
      }
      if (repaired_once) {
        EXPECT_EQ(words, kRepairedOnce);
      }
      if (verdict.status != 0) {
        EXPECT_NE(words, kAsItIsNow);
        EXPECT_NE(words, kRepairedOnce);
      }

      if (worked) {
        EXPECT_FALSE(Has(words, "a run would")) << words;
        EXPECT_FALSE(Has(words, "new backup")) << words;
        // Files shifted again, or part-way put back, beside a run's work: put back first.
        if (shifted + several + partly != 0 && otherwise == 0 && picture.gone == 0) {
          EXPECT_TRUE(Has(words, kRestore)) << words;
        }
      } else {
        EXPECT_FALSE(Has(words, "--restore")) << words;
      }
      // The states the guarded run goes on from (as in the backup, repaired once, interrupted,
      // left as it is), with no member gone.
      const bool run_goes_on =
          shifted + several + partly + otherwise + lacking == 0 && picture.gone == 0;
      // Never a run but the guarded one.
      EXPECT_EQ(Occurrences(words, "tolvanex "), Occurrences(words, kGuardedRun)) << words;
      const std::size_t run = words.find(kGuardedRun);
      if (run != std::string::npos) {
        EXPECT_EQ(Occurrences(words, kGuardedRun), 1u) << words;
        if (shifted + several != 0) {
          // The guarded run refuses these: the restore first, then the one run.
          EXPECT_LT(words.find(kRestore), run) << words;
          EXPECT_TRUE(Has(words, kRunOnce)) << words;
        } else {
          // Without a restore only where it goes on from every file's state.
          EXPECT_TRUE(run_goes_on) << words;
          EXPECT_FALSE(Has(words, "--restore")) << words;
          EXPECT_TRUE(Has(words, kRunOnceMore)) << words;
        }
        // What stops a run, or skips a file, is mended before it.
        if (picture.run_would_stop || picture.skipped != 0) {
          EXPECT_LT(words.find("mend "), run) << words;
        }
        if (picture.skipped != 0) {
          EXPECT_LT(words.find("mend what each skipped file's line names"), run) << words;
        }
      }
      // A run's work beside files not yet repaired, every one in a state the guarded run goes
      // on from: the same command again, nothing restored.
      if (worked && run_goes_on && as + interrupted != 0) {
        EXPECT_TRUE(Has(words, kRunOnceMore)) << words;
        EXPECT_FALSE(Has(words, "--restore")) << words;
      }
      // Neither a restore nor a run over a file something else wrote, or over a file that
      // cannot be read.
      if (otherwise != 0 || picture.gone != 0) {
        EXPECT_FALSE(Has(words, kRestore)) << words;
        EXPECT_EQ(run, std::string::npos) << words;
        EXPECT_FALSE(Has(words, "new backup")) << words;
      }
      // A restore cut short: the same restore finishes it, and nothing is run before the check
      // says so.
      if (partly != 0 && otherwise == 0 && picture.gone == 0) {
        EXPECT_EQ(run, std::string::npos) << words;
        EXPECT_FALSE(Has(words, "find out what wrote it")) << words;
        if (Of(picture, CheckState::kNotInBackup) == 0) {
          EXPECT_TRUE(Has(words, "finish the restore") || Has(words, "finish it")) << words;
          EXPECT_TRUE(Has(words, "check again")) << words;
          // A file this user may not rewrite stops the restore: mended first.
          if (picture.skipped != 0) {
            EXPECT_LT(words.find("mend "), words.find(kRestore)) << words;
          }
        }
      }
      // What would stop a run would stop the restore too: mended first.
      if (picture.run_would_stop && Has(words, kRestore)) {
        EXPECT_LT(words.find("mend "), words.find(kRestore)) << words;
      }
      // A stop is named where it is what stands between the files and a clean verdict.
      if (picture.run_would_stop && otherwise + Of(picture, CheckState::kNotInBackup) == 0 &&
          picture.gone == 0 && (!worked || once + left == files)) {
        EXPECT_TRUE(Has(words, "stop")) << words;
      }
    }
  }
  EXPECT_GT(pictures, 2000);
}

// A picture written as the counts that are not 0 ("once=3 skipped=1 stop"), in the names
// that Describe gives.
CheckPicture Picture(const std::string& text) {
  CheckPicture picture;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word == "stop") {
      picture.run_would_stop = true;
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::int64_t count = std::stoll(word.substr(equals + 1));
    bool known = true;
    if (name == "skipped") {
      picture.skipped = count;
    } else if (name == "unlisted") {
      picture.unlisted = count;
    } else if (name == "gone") {
      picture.gone = count;
    } else {
      known = false;
      for (int state = 0; state < kStates; ++state) {
        if (name == kNames[state]) {
          picture.of[state] = count;
          known = true;
        }
      }
    }
    EXPECT_TRUE(known) << word;
  }
  return picture;
}

// Every verdict that any picture of the table above gets is in tolvanex-list(1) word for
// word, on a line of its own in bold, each "-" written as "\-".
TEST(CheckVerdict, EveryVerdictStandsInTheManualWordForWord) {
  std::ifstream page(std::string(kSourceDirectory) + "/docs/tolvanex-list.1");
  const std::string manual{std::istreambuf_iterator<char>(page), {}};
  ASSERT_FALSE(manual.empty());
  std::set<std::string> verdicts;
  for (int states = 0; states < 1 << kStates; ++states) {
    for (int marks = 0; marks < 16; ++marks) {
      CheckPicture picture;
      for (int state = 0; state < kStates; ++state) picture.of[state] = (states >> state) & 1;
      picture.skipped = marks & 1;
      picture.unlisted = (marks >> 1) & 1;
      picture.gone = (marks >> 2) & 1;
      picture.run_would_stop = ((marks >> 3) & 1) != 0;
      verdicts.insert(DecideVerdict(picture).words);
    }
  }
  // Each of the 24 verdicts is given to some picture of the table.
  EXPECT_EQ(verdicts.size(), 24u);
  for (const std::string& verdict : verdicts) {
    std::string roff;
    for (const char c : verdict) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find("\n.B " + roff + "\n"), std::string::npos)
        << "tolvanex-list(1) lacks the verdict: " << verdict;
  }
}

struct NamedCase {
  const char* name;
  const char* picture;
  const char* words;
  int status;
};

const NamedCase kNamedCases[] = {
    {"nothing run", "as=4 left=1", "the backup holds every file as it is now", 0},
    {"one whole run", "once=4 left=1", "every file repaired exactly once", 0},
    {"made read-only after a whole run, or repaired by another user's run", "once=3 skipped=3",
     "every file repaired exactly once", 0},
    {"a whole run, then the volume remounted read-only", "once=3 stop",
     "every file compared is repaired exactly once, but the walk meets a stop: mend what its "
     "line names, then check again",
     kCheckFailed},
    {"a read-only bind mount under a base, nothing run", "as=3 stop",
     "a run would stop: mend what the stop's line names, then check again", kCheckFailed},
    {"a run killed inside a file", "once=2 interrupted=1 as=1",
     "a run was cut short: mend the cause, then run tolvanex --backup BACKUP once more: it goes "
     "on from each file's state and repairs every file exactly once",
     kCheckFailed},
    {"a run stopped between files", "once=2 as=1 left=1",
     "a run was cut short: mend the cause, then run tolvanex --backup BACKUP once more: it goes "
     "on from each file's state and repairs every file exactly once",
     kCheckFailed},
    {"a run killed inside a file, then the volume remounted read-only",
     "once=1 interrupted=1 as=1 stop",
     "a run was cut short: mend the cause, then run tolvanex --backup BACKUP once more: it goes "
     "on from each file's state and repairs every file exactly once",
     kCheckFailed},
    {"the bases' volume unmounted after a run", "once=1 gone=2",
     "files the backup holds are gone or cannot be read: bring back what held them, then "
     "check again",
     kCheckFailed},
    {"the bases' volume unmounted, nothing run", "as=1 gone=2",
     "files the backup holds are gone or cannot be read: bring back what held them, then "
     "check again",
     kCheckFailed},
    {"a base added after a whole run", "once=3 lacking=1",
     "the files the backup holds are repaired exactly once, but it lacks others, which a run "
     "may have repaired too: run nothing, and keep this backup",
     kCheckFailed},
    {"a base added after a run cut short", "once=1 as=1 lacking=1",
     "the backup lacks files beside a run's work: restore what it holds with tolvanex-list "
     "--restore BACKUP, and run nothing while the files it lacks are listed: a run may have "
     "repaired them already",
     kCheckFailed},
    {"a base added, nothing run", "as=3 lacking=1",
     "the backup lacks files a run would change: take a new backup and check it before any "
     "run; it cannot put those files back after one",
     kCheckFailed},
    {"a file a run would skip, nothing run", "as=3 skipped=1",
     "a run would skip files and leave them unrepaired: mend what each skipped file's line "
     "names, then take a new backup",
     kCheckFailed},
    {"a run skipped a file", "once=2 as=1 skipped=1",
     "a run skipped files and left them unrepaired: mend what each skipped file's line names, "
     "then run tolvanex --backup BACKUP once more: it goes on from each file's state and "
     "repairs every file exactly once",
     kCheckFailed},
    {"another user's run cut short inside a file this user cannot write",
     "once=2 interrupted=1 skipped=1",
     "skipped files show a run's work: mend what each skipped file's line names, then run "
     "tolvanex --backup BACKUP once more: it goes on from each file's state and repairs every "
     "file exactly once",
     kCheckFailed},
    {"a run skipped a file, then a second run", "shifted=2 as=1 skipped=1",
     "a run skipped files and left them unrepaired: mend what each skipped file's line names, "
     "restore the backup with tolvanex-list --restore BACKUP, then run once with tolvanex "
     "--backup BACKUP",
     kCheckFailed},
    {"a run killed, run again, then a file made read-only", "several=1 once=2 skipped=1",
     "skipped files show a run's work: mend what each skipped file's line names, restore the "
     "backup with tolvanex-list --restore BACKUP, then run once with tolvanex --backup BACKUP",
     kCheckFailed},
    {"a base taken out of the list after a whole run", "once=3 unlisted=1",
     "every file repaired exactly once, though the base list no longer names some of them: run "
     "nothing more",
     kCheckFailed},
    {"a base taken out of the list, nothing run", "as=3 unlisted=1",
     "the backup holds files the base list no longer names: take a new backup and check it "
     "before any run",
     kCheckFailed},
    {"two whole runs", "shifted=3",
     "a file was shifted more than once: restore the backup with tolvanex-list --restore "
     "BACKUP, then run once with tolvanex --backup BACKUP",
     kCheckFailed},
    {"a second run cut short between files", "shifted=1 once=2",
     "a file was shifted more than once: restore the backup with tolvanex-list --restore "
     "BACKUP, then run once with tolvanex --backup BACKUP",
     kCheckFailed},
    {"two whole runs, the second stopped by a volume now read-only", "shifted=1 once=1 stop",
     "a file was shifted more than once: mend what the stop's line names, restore the backup "
     "with tolvanex-list --restore BACKUP, then run once with tolvanex --backup BACKUP",
     kCheckFailed},
    {"a base added after a run, a volume read-only", "once=1 as=1 lacking=1 stop",
     "the backup lacks files beside a run's work: mend what the stop's line names, restore what "
     "it holds with tolvanex-list --restore BACKUP, and run nothing while the files it lacks "
     "are listed: a run may have repaired them already",
     kCheckFailed},
    {"runs cut short and repeated", "shifted=1 as=1",
     "runs were cut short and repeated: mend the cause, restore the backup with tolvanex-list "
     "--restore BACKUP, then run once with tolvanex --backup BACKUP",
     kCheckFailed},
    {"a run killed inside a file, then run again", "several=1 once=2",
     "runs were cut short and repeated: mend the cause, restore the backup with tolvanex-list "
     "--restore BACKUP, then run once with tolvanex --backup BACKUP",
     kCheckFailed},
    {"a restore killed inside a file", "partly=1 once=2",
     "a restore was cut short: finish it with tolvanex-list --restore BACKUP, then check again",
     kCheckFailed},
    {"a restore killed inside a file, beside files it had put back", "partly=1 as=2",
     "a restore was cut short: finish it with tolvanex-list --restore BACKUP, then check again",
     kCheckFailed},
    {"a restore killed inside a file after two runs", "partly=1 shifted=1 several=1",
     "a restore was cut short: finish it with tolvanex-list --restore BACKUP, then check again",
     kCheckFailed},
    {"a restore killed inside a file, the volume now read-only", "partly=1 once=1 stop",
     "a restore was cut short: mend what the stop's line names, finish the restore with "
     "tolvanex-list --restore BACKUP, then check again",
     kCheckFailed},
    {"a restore killed inside a file, then the file made read-only", "partly=1 as=1 skipped=1",
     "a restore was cut short: mend what each skipped file's line names, finish the restore "
     "with tolvanex-list --restore BACKUP, then check again",
     kCheckFailed},
    {"a restore killed inside a file, a base added since", "partly=1 once=1 lacking=1",
     "the backup lacks files beside a run's work: restore what it holds with tolvanex-list "
     "--restore BACKUP, and run nothing while the files it lacks are listed: a run may have "
     "repaired them already",
     kCheckFailed},
    {"a restore killed inside a file, another file changed by hand", "partly=1 otherwise=1",
     "a file was changed by something other than a run, or the backup holds other bytes: find "
     "out what wrote it before you restore or run anything",
     kCheckFailed},
    {"a file changed by hand after a run", "once=3 otherwise=1",
     "a file was changed by something other than a run, or the backup holds other bytes: find "
     "out what wrote it before you restore or run anything",
     kCheckFailed},
};

TEST(CheckVerdict, NamesTheCasesASysopMeetsInTheseWords) {
  for (const NamedCase& named : kNamedCases) {
    SCOPED_TRACE(named.name);
    const VerdictWords verdict = DecideVerdict(Picture(named.picture));
    EXPECT_STREQ(verdict.words, named.words);
    EXPECT_EQ(verdict.status, named.status);
  }
}

// What WriteVerdict writes to standard output, read back from a file in memory.
struct Written {
  std::string text;
  int status = -1;
};

Written WriteToMemory(const CheckPicture& picture, const char* backup, const char* directory) {
  Written written;
  const int memory = memfd_create("verdict", MFD_CLOEXEC);
  const int output = dup(1);
  if (memory < 0 || output < 0 || dup2(memory, 1) < 0) {
    ADD_FAILURE() << "standard output could not be caught";
    return written;
  }
  written.status = WriteVerdict(picture, backup, directory);
  dup2(output, 1);
  close(output);
  char buffer[4096];
  const ssize_t length = pread(memory, buffer, sizeof buffer, 0);
  close(memory);
  if (length > 0) written.text.assign(buffer, static_cast<std::size_t>(length));
  return written;
}

TEST(CheckVerdict, WritesTheCountsAndTheVerdictWithTheBackupInItsCommands) {
  CheckPicture picture;
  Of(picture, CheckState::kAsInBackup) = 1;
  Of(picture, CheckState::kRepairedOnce) = 2;
  Of(picture, CheckState::kShifted) = 3;
  Of(picture, CheckState::kInterrupted) = 4;
  Of(picture, CheckState::kSeveralRuns) = 5;
  Of(picture, CheckState::kLeftAsItIs) = 6;
  picture.skipped = 7;
  picture.unlisted = 8;
  const std::string counts =
      "1 as in the backup, 2 repaired once, 3 shifted more than once, 4 interrupted, 5 changed "
      "by several runs, 6 left as it is, 0 partly put back, 0 changed otherwise, 0 not in the "
      "backup; 7 skipped by a run, 8 not in the base list; 0 gone or unreadable\n";
  const struct {
    const char* backup;
    const char* directory;
    const char* named;  // the backup and BBS-DIR as the commands name them
  } kBackups[] = {
      {"bbs.tgz", nullptr, "bbs.tgz"},
      {"/root/backups/bbs-2027.01.02.tgz", "/srv/bbs", "/root/backups/bbs-2027.01.02.tgz /srv/bbs"},
      {"the sysop's backup.tgz", "my bbs", "'the sysop'\\''s backup.tgz' 'my bbs'"},
      {"$(reboot)\n.tgz", nullptr, "'$(reboot)\\n.tgz'"},
      {"", nullptr, "''"},
  };
  for (const auto& name : kBackups) {
    SCOPED_TRACE(name.backup);
    const Written written = WriteToMemory(picture, name.backup, name.directory);
    const std::string named = name.named;
    EXPECT_EQ(written.text, counts +
                                "a run skipped files and left them unrepaired: mend what each "
                                "skipped file's line names, restore the backup"
                                " with tolvanex-list --restore " +
                                named + ", then run once with tolvanex --backup " + named + "\n");
    EXPECT_EQ(written.status, kCheckFailed);
  }
  // Files partly put back: counted in their place, and the restore named to finish.
  CheckPicture cut_short;
  Of(cut_short, CheckState::kPartlyPutBack) = 9;
  const Written written = WriteToMemory(cut_short, "bbs.tgz", "/srv/bbs");
  EXPECT_EQ(written.text,
            "0 as in the backup, 0 repaired once, 0 shifted more than once, 0 interrupted, 0 "
            "changed by several runs, 0 left as it is, 9 partly put back, 0 changed otherwise, 0 "
            "not in the backup; 0 skipped by a run, 0 not in the base list; 0 gone or "
            "unreadable\na restore was cut short: finish it with tolvanex-list --restore "
            "bbs.tgz /srv/bbs, then check again\n");
  EXPECT_EQ(written.status, kCheckFailed);
}

}  // namespace
}  // namespace tolvanex_test
