/*
 * Asks fstat for the device and inode of an open descriptor, which together identify a file
 * whatever name reached it.
 */
#include "platform/descriptor_identity.h"

#include <sys/stat.h>

#include <cerrno>

IoError IdentityOfDescriptor(int descriptor, FileIdentity& identity) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return IoErrorFromErrno(errno);
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.regular = S_ISREG(status.st_mode);
  return kIoNone;
}
