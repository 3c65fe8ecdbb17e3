// Every signal that ends a process and can be caught, sent to tolvanex-list while its tar
// runs (a tar on PATH that waits once the system's tar is done, so the signal lands there
// whatever the machine's speed): the program passes it on to tar and waits for it, removes
// what it made (the unpacked backup of --check; the archive and the private directory of
// --backup), and then ends by that very signal. No tar is left running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"
#include "support/tar_on_path.h"
#include "support/test_paths.h"

namespace tolvanex_test {
namespace {

namespace fs = std::filesystem;

// The signals whose default action ends a process, SIGKILL and SIGPIPE aside (SIGPIPE comes
// from a write, as a failed one).
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU, SIGXFSZ, SIGABRT, SIGTRAP,
                              SIGSYS,    SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  // qemu-user keeps the host's first real-time signals for itself and moves the program's up
  // by two: one sent from outside does not reach the program as that signal.
  if (pty_harness::ProgramsRunEmulated()) {
    std::printf("the real-time signals are not sent: the programs run under qemu-user\n");
    return signals;
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    signals.push_back(signal_number);
  }
  return signals;
}

// tolvanex-list started in `directory` with the test's environment and `environment` added,
// every signal at its default and none blocked, no core dumped, its streams on /dev/null.
pid_t StartList(const std::string& directory, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
  std::vector<std::string> command = {kTolvanexListBinary};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t child = fork();
  if (child != 0) return child;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (const std::string& setting : environment) {
    const std::size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// How the program ended; killed and reported as "did not end" after 30 s.
struct Ending {
  bool ended = false;
  int status = 0;
};
Ending WaitForEnd(pid_t child) {
  Ending ending;
  for (int waited = 0; waited < 30000; waited += 5) {
    const pid_t reaped = waitpid(child, &ending.status, WNOHANG);
    if (reaped == child) {
      ending.ended = true;
      return ending;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, &ending.status, 0);
  return ending;
}

std::string Describe(const Ending& ending) {
  if (!ending.ended) return "did not end";
  if (WIFSIGNALED(ending.status)) return "signal " + std::to_string(WTERMSIG(ending.status));
  return "exit " + std::to_string(WEXITSTATUS(ending.status));
}

// A BBS of one Squish base.
struct OneBaseBbs {
  TempDirectory directory;
  OneBaseBbs() {
    const std::string root = directory.path() + "/";
    WriteConfig(directory.File("tarvix.dat"), root);
    WriteBaseList(directory.File("mbases.dat"), {{"general", root, 1}});
    WriteFileBytes(directory.File("general.sql"), EntryBytes({"G000", "G001", "G002"}));
  }
};

// Sends `signal_number` while the tar on PATH waits (its arguments hold `when`), and checks
// that the program ended by it, leaving no tar running and nothing in TMPDIR.
void ExpectEndedBySignalWhileTarRuns(const std::string& directory,
                                     const std::vector<std::string>& arguments,
                                     const std::string& when, int signal_number) {
  SCOPED_TRACE("signal " + std::to_string(signal_number) + " (" + strsignal(signal_number) +
               ") while tar " + when + " runs");
  const WaitingTar tar(when);
  TempDirectory temporary;
  const pid_t list = StartList(directory, arguments, {"TMPDIR=" + temporary.path(), tar.Path()});
  ASSERT_GT(list, 0);
  const pid_t waiting = tar.WaitUntilWaiting(30000);
  if (waiting < 0) {
    kill(list, SIGKILL);
    WaitForEnd(list);
    FAIL() << "tar was never run";
  }
  EXPECT_FALSE(fs::is_empty(temporary.path())) << "nothing made while tar runs";
  ASSERT_EQ(kill(list, signal_number), 0) << std::strerror(errno);
  const Ending ending = WaitForEnd(list);
  EXPECT_TRUE(ending.ended && WIFSIGNALED(ending.status) &&
              WTERMSIG(ending.status) == signal_number)
      << Describe(ending);
  EXPECT_FALSE(WaitingTar::Runs(waiting)) << "tar was left running";
  EXPECT_TRUE(fs::is_empty(temporary.path())) << "the private directory was left behind";
}

TEST(EndingSignals, EndTheCheckWithItsUnpackedBackupRemovedAndTarEnded) {
  OneBaseBbs bbs;
  TempDirectory outside;
  const std::string archive = outside.File("backup.tar.gz");
  ASSERT_EQ(std::system(("tar -czPf '" + archive + "' '" + bbs.directory.File("general.sql") +
                         "' 2>/dev/null")
                            .c_str()),
            0);
  for (const int signal_number : EndingSignals()) {
    ExpectEndedBySignalWhileTarRuns(bbs.directory.path(), {"--check", archive}, "-xf",
                                    signal_number);
  }
}

// --backup, while tar writes the archive and while it unpacks it for the proof: the archive is
// removed too.
TEST(EndingSignals, EndTheBackupWithTheArchiveRemoved) {
  const struct {
    const char* when;
    int signal_number;
  } cases[] = {
      {"-czPf", SIGTERM},
      {"-czPf", SIGUSR1},
      {"-xf", SIGINT},
      {"-xf", SIGALRM},
  };
  for (const auto& c : cases) {
    OneBaseBbs bbs;
    TempDirectory outside;
    const std::string archive = outside.File("backup.tar.gz");
    ExpectEndedBySignalWhileTarRuns(bbs.directory.path(), {"--backup", archive}, c.when,
                                    c.signal_number);
    EXPECT_FALSE(fs::exists(archive)) << "an archive that is no backup was left";
  }
}

}  // namespace
}  // namespace tolvanex_test
