/*
 * Watches one path through an inotify descriptor: Wait polls without consuming, and Take drains
 * the queue into text, so a later Take shows only newer events.
 */
#include "support/file_events.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvanex_test {

FileEvents::FileEvents(const std::string& path, std::uint32_t mask)
    : descriptor_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  EXPECT_GE(descriptor_, 0) << std::strerror(errno);
  EXPECT_GE(inotify_add_watch(descriptor_, path.c_str(), mask), 0) << path;
}

FileEvents::~FileEvents() { close(descriptor_); }

bool FileEvents::Wait(int limit_ms) const {
  pollfd ready = {descriptor_, POLLIN, 0};
  int polled;
  while ((polled = poll(&ready, 1, limit_ms)) < 0 && errno == EINTR) {
  }
  return polled > 0;
}

std::string FileEvents::Take() {
  std::string seen;
  alignas(inotify_event) char buffer[4096];
  ssize_t got;
  // The descriptor is non-blocking, so an empty queue ends the loop with an error return instead
  // of hanging the test.
  while ((got = read(descriptor_, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      seen += std::string(event->len > 0 ? event->name : "(watched)") + ":" +
              std::to_string(event->mask) + " ";
      // len counts the name's padding too, so this lands on the next event.
      at += sizeof(inotify_event) + event->len;
    }
  }
  return seen;
}

}  // namespace tolvanex_test
