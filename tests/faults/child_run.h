// Runs the utility as a child process with redirected standard streams and extra environment
// settings (for the fault preload), collecting its output and how it ended.
#pragma once

#include <string>
#include <vector>

namespace tolvanex_test {

struct ChildRun {
  bool exited = false;   // ended by exit (status valid)
  int status = -1;       // exit status
  int signal = 0;        // the signal that ended it, when not exited
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs `binary` in `directory` with `input` on standard input (then its end), standard output
// and error captured through pipes. `environment` entries ("NAME=value") are added to or
// replace the test's own.
ChildRun RunChild(const std::string& binary, const std::string& directory,
                  const std::vector<std::string>& environment, const std::string& input);

}  // namespace tolvanex_test
