/*
 * Hands out standard input byte by byte from one static queue, which is refilled by a poll and a
 * single read only when it has run empty. The end of input, once seen, is kept for good, so later
 * calls return at once without polling.
 */
#include "platform/console_input.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/posix_io.h"

namespace {

constexpr std::size_t kQueueRoom = 256;
std::uint8_t queue[kQueueRoom];
std::size_t queue_head = 0;
std::size_t queue_tail = 0;
bool input_ended = false;

// Waits until standard input can be read. False when the time ran out first.
bool WaitReadable(int timeout_ms) {
  // Fixed before the loop so that a poll interrupted by a signal resumes with only the time left:
  // broken off after 4 ms of 10, it waits 6 more.
  const long long deadline = MonotonicMilliseconds() + timeout_ms;
  for (;;) {
    int wait = kWaitForever;
    if (timeout_ms != kWaitForever) {
      const long long left = deadline - MonotonicMilliseconds();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd input = {0, POLLIN, 0};
    const int ready = poll(&input, 1, wait);
    if (ready > 0) return true;  // readable, hung up or failed: the read tells which
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

void FillQueue() {
  queue_head = 0;
  queue_tail = 0;
  const ssize_t got = ReadSome(0, queue, kQueueRoom);
  if (got > 0) {
    queue_tail = static_cast<std::size_t>(got);
  } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    // A hard read error counts as the end too; EAGAIN leaves the flag clear, and TakeInputByte
    // waits again.
    input_ended = true;
  }
}

}  // namespace

long long MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int TakeInputByte(int timeout_ms) {
  while (queue_head == queue_tail) {
    if (input_ended) return kInputEnded;
    if (!WaitReadable(timeout_ms)) return kInputTimedOut;
    FillQueue();
  }
  return queue[queue_head++];
}

void DiscardQueuedInput() {
  queue_head = 0;
  queue_tail = 0;
}
