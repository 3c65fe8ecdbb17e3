// A file server (Samba's oplocks, the NFS server's delegations) holds read leases on the files it
// serves. An open for writing breaks such a lease and waits until the holder has given it up, or
// until the system's lease-break time has passed: the run repairs the file, as it would any
// other, rather than stop at an open that would not wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace tolvanex_test {
namespace {

constexpr const char* kLeaseBreakTime = "/proc/sys/fs/lease-break-time";

// The system's lease-break time set to a few seconds while the object lives, and put back as
// it was when it goes, whatever the test's outcome.
class ShortLeaseBreakTime {
 public:
  explicit ShortLeaseBreakTime(int seconds) {
    std::ifstream current(kLeaseBreakTime);
    if (!(current >> saved_)) return;
    std::ofstream lowered(kLeaseBreakTime);
    set_ = static_cast<bool>(lowered << seconds << "\n");
  }
  ~ShortLeaseBreakTime() {
    if (!set_) return;
    std::ofstream restored(kLeaseBreakTime);
    restored << saved_ << "\n";
  }
  ShortLeaseBreakTime(const ShortLeaseBreakTime&) = delete;
  ShortLeaseBreakTime& operator=(const ShortLeaseBreakTime&) = delete;
  bool set() const { return set_; }

 private:
  std::string saved_;
  bool set_ = false;
};

// A process that holds a read lease on a file, as a file server does, and does not answer the
// break: the system takes the lease away once the break time has passed.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& file) {
    int to_holder[2];
    int from_holder[2];
    if (pipe2(to_holder, O_CLOEXEC) != 0 || pipe2(from_holder, O_CLOEXEC) != 0) return;
    holder_ = fork();
    if (holder_ == 0) {
      signal(SIGIO, SIG_IGN);  // the break is sent with SIGIO; the holder lets it go unheard
      const int descriptor = open(file.c_str(), O_RDONLY);
      int outcome = descriptor >= 0 && fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno;
      close(to_holder[1]);
      close(from_holder[0]);
      if (write(from_holder[1], &outcome, sizeof outcome) != sizeof outcome) _exit(1);
      // Each time the test asks, what is left of the lease; until the test lets it go.
      for (char any; read(to_holder[0], &any, 1) == 1;) {
        outcome = fcntl(descriptor, F_GETLEASE);
        if (write(from_holder[1], &outcome, sizeof outcome) != sizeof outcome) _exit(1);
      }
      _exit(0);
    }
    close(to_holder[0]);
    close(from_holder[1]);
    to_holder_ = to_holder[1];
    from_holder_ = from_holder[0];
    int outcome = -1;
    if (holder_ > 0 && read(from_holder_, &outcome, sizeof outcome) == sizeof outcome) {
      lease_error_ = outcome;
    }
  }
  ~LeaseHolder() {
    if (to_holder_ >= 0) close(to_holder_);
    if (from_holder_ >= 0) close(from_holder_);
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // 0 once the lease is held, else why it could not be had.
  int lease_error() const { return lease_error_; }

  // The lease the holder still has: F_RDLCK, or F_UNLCK once it was broken; -1 if unknown.
  int LeaseLeft() {
    if (write(to_holder_, "?", 1) != 1) return -1;
    int lease = -1;
    if (read(from_holder_, &lease, sizeof lease) != sizeof lease) return -1;
    return lease;
  }

 private:
  pid_t holder_ = -1;
  int to_holder_ = -1;
  int from_holder_ = -1;
  int lease_error_ = -1;
};

TEST(Lease, AReadLeaseOnALastReadFileIsBrokenAndTheFileRepaired) {
  if (geteuid() != 0) GTEST_SKIP() << "changing the system's lease-break time needs root";
  ShortLeaseBreakTime break_time(2);
  if (!break_time.set()) GTEST_SKIP() << kLeaseBreakTime << " cannot be changed here";
  TempDirectory bbs;
  const std::string root = bbs.path() + "/";
  WriteConfig(bbs.File("tarvix.dat"), root);
  WriteBaseList(bbs.File("mbases.dat"), {{"served", root, 1}, {"after", root, 1}});
  WriteFileBytes(bbs.File("served.sql"), EntryBytes({"AAAA", "BBBB", "CCCC"}));
  WriteFileBytes(bbs.File("after.sql"), EntryBytes({"XXXX", "YYYY"}));

  LeaseHolder holder(bbs.File("served.sql"));
  ASSERT_EQ(holder.lease_error(), 0) << "no lease: " << std::strerror(holder.lease_error());
  ASSERT_EQ(holder.LeaseLeft(), F_RDLCK);

  pty_harness::PlainRunOptions options;
  options.working_directory = bbs.path();
  options.input_bytes = "y";
  options.limit_ms = 60000;  // the break time, and a busy machine
  const pty_harness::PlainRunResult run = pty_harness::RunPlain(options);

  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.Describe() << "\n" << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(ReadEntries(bbs.File("served.sql")), (std::vector<std::string>{"BBBB", "CCCC"}));
  EXPECT_EQ(ReadEntries(bbs.File("after.sql")), (std::vector<std::string>{"YYYY"}));
  // The run's open took the lease away: it was broken, not slipped past.
  EXPECT_EQ(holder.LeaseLeft(), F_UNLCK);
}

}  // namespace
}  // namespace tolvanex_test
