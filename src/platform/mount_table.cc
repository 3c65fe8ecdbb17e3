#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/posix_io.h"

namespace {

// The volume's options, the last field of a line, after " - TYPE SOURCE ": "ro" or "rw" first.
bool LineSaysReadOnly(std::string_view line, std::string_view device) {
  // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...": the third field.
  std::size_t start = 0;
  for (int field = 0; field < 2; ++field) {
    start = line.find(' ', start);
    if (start == std::string_view::npos) return false;
    ++start;
  }
  // Pieces are cut with remove_prefix, not substr, which may throw and so would tie the program
  // to the C++ run-time library.
  std::string_view numbers = line;
  numbers.remove_prefix(start);
  if (!numbers.starts_with(device)) return false;
  if (numbers.size() <= device.size() || numbers[device.size()] != ' ') return false;
  const std::size_t separator = line.find(" - ");
  if (separator == std::string_view::npos) return false;
  std::string_view rest = line;
  rest.remove_prefix(separator + 3);
  for (int field = 0; field < 2; ++field) {  // the type and the source
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    rest.remove_prefix(space + 1);
  }
  return rest == "ro" || rest.starts_with("ro,");
}

}  // namespace

bool VolumeIsReadOnly(std::uint64_t device) {
  char wanted[48];
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
  int table = -1;
  for (;;) {
    table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table >= 0 || errno != EINTR) break;
  }
  if (table < 0) return false;
  // Line by line through a fixed buffer; a line longer than it is passed over.
  static char buffer[16384];
  std::size_t held = 0;
  bool read_only = false;
  bool skipping = false;
  for (;;) {
    const ssize_t got = ReadSome(table, buffer + held, sizeof buffer - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    std::size_t start = 0;
    for (std::size_t end;
         (end = std::string_view(buffer, held).find('\n', start)) != std::string_view::npos;
         start = end + 1) {
      if (!skipping && LineSaysReadOnly({buffer + start, end - start}, wanted)) read_only = true;
      skipping = false;
    }
    if (start == 0 && held == sizeof buffer) {
      skipping = true;  // a line that does not fit: drop what there is of it
      held = 0;
    } else {
      std::memmove(buffer, buffer + start, held - start);
      held -= start;
    }
  }
  close(table);
  return read_only;
}
