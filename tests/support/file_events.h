// File-system events on a path, seen from outside the process (inotify): how a test learns that
// the product opened, read or wrote a file without any hook in the product.
#pragma once

#include <cstdint>
#include <string>

namespace tolvanex_test {

class FileEvents {
 public:
  FileEvents(const std::string& path, std::uint32_t mask);
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // Waits until an event is there (it stays to be read). False when the time ran out.
  bool Wait(int limit_ms) const;

  // The events that came so far, as "name:mask" words, and takes them.
  std::string Take();

 private:
  int descriptor_;
};

}  // namespace tolvanex_test
