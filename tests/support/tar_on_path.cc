/*
 * Writes a shell script named tar into a temporary directory and builds the PATH setting that
 * makes a program find it first. Both classes put their script together from the system tar's
 * path, a choice on the arguments and their own last lines. A WaitingTar and its script meet
 * through two files in that directory: the script tells its process number in one, then blocks on
 * the FIFO until Release opens the other end.
 */
#include "support/tar_on_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvanex_test {

namespace {

// The text must hold no single quote, which would end the shell's quoting early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void WriteScript(const TempDirectory& directory, const std::string& body) {
  EXPECT_TRUE(directory.WriteFile("tar", "#!/bin/sh\nunset LD_PRELOAD\n" + body));
  EXPECT_EQ(chmod(directory.File("tar").c_str(), 0755), 0);
  // Reachable by any user the program runs as.
  EXPECT_EQ(chmod(directory.path().c_str(), 0755), 0);
}

// "$*" padded with spaces holds " WORD " when the arguments hold the word.
std::string WhenArgumentsHold(const std::string& word, const std::string& then,
                              const std::string& otherwise) {
  // With the word -x, the arguments "-x -f a" become " -x -f a " and match, while "-xf a" does
  // not.
  return "case \" $* \" in\n  *' " + word + " '*) " + then + " ;;\n  *) " + otherwise +
         " ;;\nesac\n";
}

std::string PathWith(const std::string& directory) {
  const char* path = std::getenv("PATH");
  return "PATH=" + directory + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace

std::string SystemTar() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (access((directory + "/tar").c_str(), X_OK) == 0) return directory + "/tar";
  }
  return "tar";
}

TarOnPath::TarOnPath(const std::string& after, const std::string& when) {
  // The status is saved at once, since the commands after it overwrite $?.
  std::string body = Quoted(SystemTar()) + " \"$@\"\nstatus=$?\n";
  if (!after.empty()) body += WhenArgumentsHold(when, after, ":");
  body += "exit $status\n";
  WriteScript(directory_, body);
}

std::string TarOnPath::Path() const { return PathWith(directory_.path()); }

WaitingTar::WaitingTar(const std::string& when) {
  EXPECT_EQ(mkfifo(directory_.File("fifo").c_str(), 0666), 0);
  EXPECT_EQ(chmod(directory_.File("fifo").c_str(), 0666), 0);
  const std::string pid = Quoted(directory_.File("pid"));
  // For other arguments exec replaces the shell with tar, so none of the lines below run.
  std::string body = WhenArgumentsHold(when, ":", "exec " + Quoted(SystemTar()) + " \"$@\"");
  // A tar that fails leaves no pid file, so WaitUntilWaiting ends at its limit with -1.
  body += Quoted(SystemTar()) + " \"$@\" || exit $?\n";
  // Told whole, by a rename: the test never reads half a number.
  body += "echo $$ >" + pid + ".new && mv " + pid + ".new " + pid + "\n";
  body += ": <" + Quoted(directory_.File("fifo")) + "\n";
  WriteScript(directory_, body);
  // Must follow WriteScript, which sets the directory to 0755.
  EXPECT_EQ(chmod(directory_.path().c_str(), 0777), 0);  // for the pid file, as any user
}

WaitingTar::~WaitingTar() { Release(); }

std::string WaitingTar::Path() const { return PathWith(directory_.path()); }

pid_t WaitingTar::WaitUntilWaiting(int limit_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(directory_.File("pid"));
    pid_t process = -1;
    if (file >> process) {
      // Written just before the shell opens the FIFO: wait until it is blocked there.
      for (int looked = 0; looked < 1000; ++looked) {
        std::ifstream status("/proc/" + std::to_string(process) + "/wchan");
        std::string channel;
        status >> channel;
        if (channel == "wait_for_partner") return process;  // in the FIFO's open
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // After 1000 looks, about two seconds that limit_ms does not count, the process is returned
      // even if the FIFO wait was never seen.
      return process;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

bool WaitingTar::Runs(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  // The name in parentheses may itself hold one, so the last counts: in "12 (tar) S" it is at 7
  // and the state at 9.
  const std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && after_name + 2 < line.size() &&
         line[after_name + 2] != 'Z';
}

void WaitingTar::Release() const {
  // Without O_NONBLOCK this open would hang when no tar waits; with it the open fails and nothing
  // happens, so releasing twice is harmless.
  const int writer = open(directory_.File("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) close(writer);
}

}  // namespace tolvanex_test
