#include "platform/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix_io.h"
#include "platform/termination_signals.h"

extern char** environ;

namespace {

// Settings that change what tar writes or reads (the members it takes, the format, where it
// reads from), what the compressor it starts writes, or how names are quoted.
bool ChangesTheChild(const char* setting) {
  static const char* const kNames[] = {"TAPE",
                                       "POSIXLY_CORRECT",
                                       "GZIP",
                                       "GZIP_OPT",
                                       "BZIP",
                                       "BZIP2",
                                       "XZ_OPT",
                                       "XZ_DEFAULTS",
                                       "ZSTD_CLEVEL",
                                       "ZSTD_NBTHREADS",
                                       "LZOP",
                                       "PIGZ",
                                       "QUOTING_STYLE",
                                       "VERSION_CONTROL",
                                       "SIMPLE_BACKUP_SUFFIX"};
  if (std::strncmp(setting, "TAR_", 4) == 0) return true;
  for (const char* name : kNames) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(setting, name, length) == 0 && setting[length] == '=') return true;
  }
  return false;
}

// Out of this program's own environment, which the child inherits: nothing here reads them.
void RemoveSettingsThatChangeTheChild() {
  for (std::size_t i = 0; environ[i] != nullptr;) {
    const char* const setting = environ[i];
    const char* const equals = std::strchr(setting, '=');
    char name[256];
    const auto length = static_cast<std::size_t>(equals == nullptr ? 0 : equals - setting);
    if (!ChangesTheChild(setting) || length == 0 || length >= sizeof name) {
      ++i;
      continue;
    }
    std::memcpy(name, setting, length);
    name[length] = '\0';
    unsetenv(name);
    if (environ[i] == setting) ++i;  // not taken out: never looked at twice
  }
}

// The first line of what the child wrote into `errors`, its own name taken off the front.
void KeepWhatItSaid(int errors, const char* program, ChildEnd& end) {
  char text[kChildSaidRoom + 64];
  std::size_t length = 0;
  ReadWholeAt(errors, text, sizeof text - 1, 0, &length);  // what came, were it cut short
  text[length] = '\0';
  const char* line = text;
  const std::size_t name_length = std::strlen(program);
  if (std::strncmp(line, program, name_length) == 0 && line[name_length] == ':' &&
      line[name_length + 1] == ' ') {
    line += name_length + 2;
  }
  std::size_t kept = 0;
  while (line[kept] != '\0' && line[kept] != '\n' && kept < sizeof end.said - 1) {
    end.said[kept] = line[kept];
    ++kept;
  }
  end.said[kept] = '\0';
}

void AddTo(int signal_number, void* set) { sigaddset(static_cast<sigset_t*>(set), signal_number); }

// Waits for the child to end, retrying after EINTR; false if it cannot be waited for.
bool Reap(pid_t child, ChildEnd& end) {
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, 0) == child) break;
    if (errno != EINTR) return false;
  }
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.child_signal = WTERMSIG(status);
  return true;
}

}  // namespace

ChildEnd RunToItsEnd(const char* const argv[], ChildStreams streams) {
  ChildEnd end;
  // SIGCHLD held too, so that the child's end and an ending signal are waited for alike; a
  // held signal stays pending even where its action is to ignore it.
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  ForEachHeldEndingSignal(AddTo, &watched);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &watched, &previous);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  struct sigaction previous_child_action = {};
  sigaction(SIGCHLD, &default_action, &previous_child_action);  // an ignored SIGCHLD reaps

  // The child starts with no signal held and the ending ones at their default; those that
  // whoever started us ignores stay ignored for it too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  ForEachHeldEndingSignal(AddTo, &defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  RemoveSettingsThatChangeTheChild();
  // What the child says goes into a file in memory, read once it has ended: a pipe it filled
  // while this program waits for its end would hold it. Without one, it says it here.
  int errors = memfd_create("child-errors", MFD_CLOEXEC);
  if (errors >= 0 && errors <= 2) {
    close(errors);
    errors = -1;
  }
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, 2);
  // The descriptors given are close-on-exec; their copies as 0 and 1 are not.
  if (streams.input != kOwnStream) posix_spawn_file_actions_adddup2(&actions, streams.input, 0);
  if (streams.output != kOwnStream) posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    end.start_error = IoErrorFromErrno(spawned);
  } else {
    for (;;) {
      const int arrived = sigwaitinfo(&watched, nullptr);
      if (arrived < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (arrived == SIGCHLD) {
        // Some child ended: ours, if it can be reaped now.
        int status = 0;
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == 0) continue;
        if (reaped == child) {
          if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
          if (WIFSIGNALED(status)) end.child_signal = WTERMSIG(status);
          child = 0;
        }
        break;
      }
      // Passed on, then waited for below: the child ends before anything it writes into is
      // removed.
      end.our_signal = arrived;
      kill(child, arrived);
      break;
    }
    if (child != 0 && !Reap(child, end)) end.start_error = IoErrorFromErrno(errno);
  }
  sigaction(SIGCHLD, &previous_child_action, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (errors >= 0) {
    KeepWhatItSaid(errors, argv[0], end);
    close(errors);
  }
  return end;
}

void AppendChildSaid(OutputLine& line, const ChildEnd& end) {
  if (end.said[0] == '\0') return;
  Append(line, ": ");
  AppendVisible(line, std::string_view(end.said));
}
