// The errno table, and the one pending error that a take clears.
#include "platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/open_beneath.h"
#include "platform/open_refusal.h"
#include "platform/program_output.h"

namespace {

struct ErrnoCase {
  int error_number;
  IoError expected;
};

TEST(IoErrorFromErrno, MapsEverySystemError) {
  const ErrnoCase cases[] = {
      {0, 0},
      {ENOENT, 2},
      {ENOTDIR, 3},
      {ENAMETOOLONG, 3},
      {ELOOP, 3},
      {ENFILE, 4},
      {EMFILE, 4},
      {EACCES, 5},
      {EEXIST, 5},
      {EROFS, 5},
      {EISDIR, 5},
      {EPERM, 5},  // refusals of the same kind
      {EBADF, 6},
      {EINTR, 101},
      {EIO, 101},
      {EAGAIN, 101},
      {ENOSPC, 101},
      {EPIPE, 101},
      {ETXTBSY, 162},
      {ENOMEM, 217},
      {EFAULT, 217},
      {EINVAL, 218},
      // Not listed: a disk error.
      {ENOTEMPTY, 101},
      {E2BIG, 101},
      {EDQUOT, 101},
      {EFBIG, 101},
      {ESTALE, 101},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(IoErrorFromErrno(c.error_number), c.expected)
        << c.error_number << " (" << std::strerror(c.error_number) << ")";
  }
}

// The causes a stop names in plain words where the number's meaning alone would mislead: a
// write on a read-only mount is "invalid file handle" by its number.
TEST(FailureCauseOf, NamesWhatTheNumberHides) {
  struct CauseCase {
    int error_number;
    bool opened_read_only;
    FailureCause expected;
  };
  const CauseCase cases[] = {
      {EROFS, false, FailureCause::kReadOnlyFileSystem},
      {EBADF, true, FailureCause::kReadOnlyFileSystem},  // after the open fell back to reading
      {EBADF, false, FailureCause::kAsNumbered},
      {ENOSPC, false, FailureCause::kDiskFull},
      {EDQUOT, false, FailureCause::kOverQuota},
      {EIO, false, FailureCause::kDeviceError},
      {EIO, true, FailureCause::kDeviceError},
      {EFBIG, false, FailureCause::kFileTooLarge},
      {ENOTDIR, false, FailureCause::kNotADirectory},
      {ENAMETOOLONG, false, FailureCause::kNameTooLong},
      {ELOOP, false, FailureCause::kLinkLoop},
      {EACCES, false, FailureCause::kNoPermission},
      {EPERM, false, FailureCause::kNotPermitted},
      {ENOENT, false, FailureCause::kAsNumbered},
      {EMFILE, false, FailureCause::kAsNumbered},
      {ENOMEM, false, FailureCause::kAsNumbered},
      {EOVERFLOW, false, FailureCause::kAsNumbered},
  };
  for (const CauseCase& c : cases) {
    EXPECT_EQ(FailureCauseOf(c.error_number, c.opened_read_only), c.expected)
        << c.error_number << " (" << std::strerror(c.error_number) << ")"
        << (c.opened_read_only ? ", opened read-only" : "");
  }
}

// The cause of a system call's failure stays with the file it named; a failure recorded by its
// number alone has none.
TEST(SetSystemErrorOn, KeepsTheCauseAfterTheErrorIsTaken) {
  SetSystemErrorOn(EBADF, CountedFromText("ro.sql"), true);
  EXPECT_EQ(TakeIoError(), 6);
  EXPECT_EQ(LastFailureCause(), FailureCause::kReadOnlyFileSystem);
  EXPECT_EQ(TextOf(LastFailedFile()), "ro.sql");
  EXPECT_STREQ(FailureCauseWords(LastFailureCause()), "the file system is mounted read-only");
  SetIoErrorOn(kIoShortRead, CountedFromText("tarvix.dat"));
  EXPECT_EQ(TakeIoError(), kIoShortRead);
  EXPECT_EQ(LastFailureCause(), FailureCause::kAsNumbered);
  EXPECT_EQ(FailureCauseWords(LastFailureCause()), nullptr);
}

TEST(LockOutcomeOf, OnlyARequestThatWouldWaitIsAHeldLock) {
  EXPECT_EQ(LockOutcomeOf(0), FileLock::kTaken);
  EXPECT_EQ(LockOutcomeOf(EWOULDBLOCK), FileLock::kHeld);
  for (const int error_number : {ENOLCK, EINVAL, EOPNOTSUPP, EBADF, EIO}) {
    EXPECT_EQ(LockOutcomeOf(error_number), FileLock::kUnavailable)
        << error_number << " (" << std::strerror(error_number) << ")";
  }
}

TEST(OutputFailureOf, OnlyABrokenPipeIsAReaderGone) {
  EXPECT_EQ(OutputFailureOf(EPIPE), OutputFailure::kReaderGone);
  for (const int error_number : {ENOSPC, EIO, EBADF, EDQUOT, EFBIG}) {
    EXPECT_EQ(OutputFailureOf(error_number), OutputFailure::kOther)
        << error_number << " (" << std::strerror(error_number) << ")";
  }
}

// An open beneath a backup's root: what is simply not there is apart from what the rules of
// the backup refuse (a link met, a way out) and from a failure of the system.
TEST(BeneathRefusalOf, TellsMissingFromRefusedFromFailed) {
  const struct {
    int error_number;
    BeneathRefusal expected;
  } cases[] = {
      {ENOENT, BeneathRefusal::kNotThere},
      {ENOTDIR, BeneathRefusal::kNotThere},
      {ENAMETOOLONG, BeneathRefusal::kNotThere},
      {ELOOP, BeneathRefusal::kThroughLink},
      {EXDEV, BeneathRefusal::kOutside},
      {EACCES, BeneathRefusal::kNone},
      {EIO, BeneathRefusal::kNone},
      {EMFILE, BeneathRefusal::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BeneathRefusalOf(c.error_number), c.expected)
        << c.error_number << " (" << std::strerror(c.error_number) << ")";
  }
}

TEST(NameTaken, OnlyAnExistingNameIsTaken) {
  EXPECT_TRUE(NameTaken(EEXIST));
  for (const int error_number : {EACCES, EISDIR, ENOENT, EROFS, ELOOP}) {
    EXPECT_FALSE(NameTaken(error_number)) << std::strerror(error_number);
  }
}

TEST(PendingIoError, TakeReturnsTheLatestAndClearsIt) {
  TakeIoError();
  EXPECT_EQ(TakeIoError(), kIoNone);
  SetIoError(2);
  SetIoError(kIoShortRead);
  EXPECT_EQ(TakeIoError(), kIoShortRead);
  EXPECT_EQ(TakeIoError(), kIoNone);
}

}  // namespace
