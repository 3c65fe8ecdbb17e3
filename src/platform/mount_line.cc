#include "platform/mount_line.h"

#include <cstdint>

namespace {

// Pieces are cut with remove_prefix and remove_suffix, not substr, which may throw and so would
// tie the program to the C++ run-time library.

// A decimal number at the start of `text`, taken off it; false when there is none or it does
// not fit.
bool TakeNumber(std::string_view& text, std::uint64_t limit, std::uint64_t& value) {
  value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
    ++digits;
  }
  text.remove_prefix(digits);
  return digits > 0;
}

// The next field up to a space, taken off `text` with that space; false at the end of the line.
bool TakeField(std::string_view& text, std::string_view& field) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return false;
  field = text;
  field.remove_suffix(field.size() - space);
  text.remove_prefix(space + 1);
  return true;
}

bool SaysReadOnly(std::string_view options) {
  return options == "ro" || options.starts_with("ro,");
}

}  // namespace

MountLine ReadMountLine(std::string_view line) {
  MountLine read;
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::string_view field;
  if (!TakeNumber(line, UINT64_MAX, read.id) || !line.starts_with(' ')) return {};
  line.remove_prefix(1);
  if (!TakeField(line, field)) return {};  // the parent
  if (!TakeNumber(line, UINT32_MAX, major) || !line.starts_with(':')) return {};
  line.remove_prefix(1);
  if (!TakeNumber(line, UINT32_MAX, minor) || !line.starts_with(' ')) return {};
  line.remove_prefix(1);
  for (int skipped = 0; skipped < 2; ++skipped) {  // the root and the mount point
    if (!TakeField(line, field)) return {};
  }
  std::string_view mount_options;
  if (!TakeField(line, mount_options)) return {};
  // Tags (shared:N, master:N, ...) run up to a lone "-"; then the type and the source, which
  // may be empty, and the volume's options last.
  do {
    if (!TakeField(line, field)) return {};
  } while (field != "-");
  const std::size_t last_space = line.rfind(' ');
  if (last_space == std::string_view::npos) return {};
  line.remove_prefix(last_space + 1);
  read.major = static_cast<std::uint32_t>(major);
  read.minor = static_cast<std::uint32_t>(minor);
  read.mount_read_only = SaysReadOnly(mount_options);
  read.volume_read_only = SaysReadOnly(line);
  read.valid = true;
  return read;
}

bool ReadOnlyBeforeMarks(const MountLine& line) {
  return line.volume_read_only || !line.mount_read_only;
}

bool MountIdInFdInfo(std::string_view text, std::uint64_t& id) {
  constexpr std::string_view kName = "mnt_id:";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text;
    line.remove_suffix(text.size() - end);
    line.remove_prefix(start);
    if (line.starts_with(kName)) {
      line.remove_prefix(kName.size());
      while (line.starts_with('\t') || line.starts_with(' ')) line.remove_prefix(1);
      return TakeNumber(line, UINT64_MAX, id) && line.empty();
    }
    start = end + 1;
  }
  return false;
}
