// A `tar` of the test's own, put first on PATH for tolvanex-list, which runs the tar it finds
// there: it runs the system's tar without the tests' preload (whose sanitizer runtime would
// judge tar's own memory at its end), and can do something of the test's after it, or wait.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/bbs_fixture.h"

namespace tolvanex_test {

// The system's tar, found on the test's PATH as the list finds it.
std::string SystemTar();

// A directory whose `tar` runs the system's one without LD_PRELOAD, then, when its arguments
// hold the word `when`, the shell text `after` (in tar's working directory), keeping tar's
// status. `Path()` is "PATH=" with the directory first.
class TarOnPath {
 public:
  explicit TarOnPath(const std::string& after = "", const std::string& when = "");
  std::string Path() const;
  const std::string& directory() const { return directory_.path(); }

 private:
  TempDirectory directory_;
};

// A `tar` that, when its arguments hold the word `when`, runs the system's tar, then writes
// its process number into a file and waits (in the open of a FIFO) until released: a signal
// sent to the program meanwhile lands while its tar runs, whatever the machine's speed.
class WaitingTar {
 public:
  explicit WaitingTar(const std::string& when);
  ~WaitingTar();  // releases a tar still waiting
  std::string Path() const;
  // The waiting tar's process number once it waits; -1 when it did not within the limit.
  pid_t WaitUntilWaiting(int limit_ms) const;
  // Whether that process still runs (neither gone nor a zombie).
  static bool Runs(pid_t process);
  void Release() const;

 private:
  TempDirectory directory_;
};

}  // namespace tolvanex_test
