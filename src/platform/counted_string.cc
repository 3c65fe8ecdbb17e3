/*
 * Builds length-prefixed strings from text, other counted strings and raw records, all through
 * AppendText, whose cut at 255 therefore holds for each of them.
 */
#include "platform/counted_string.h"

#include <algorithm>
#include <cstring>

CountedString CountedFromText(std::string_view text) {
  CountedString string;
  AppendText(string, text);
  return string;
}

void AppendText(CountedString& string, std::string_view text) {
  // With 250 characters held, 5 of a 10-character tail are taken; the new length cannot overflow
  // its byte.
  const std::size_t room = kCountedStringRoom - string.length;
  const std::size_t taken = std::min(room, text.size());
  // An empty view may hold a null pointer, which memcpy must not get.
  if (taken == 0) return;
  std::memcpy(string.characters + string.length, text.data(), taken);
  string.length = static_cast<std::uint8_t>(string.length + taken);
}

void AppendCounted(CountedString& string, const CountedString& tail) {
  AppendText(string, TextOf(tail));
}

std::string_view TextOf(const CountedString& string) { return {string.characters, string.length}; }

bool PathNameOf(const CountedString& name, char (&path)[kCountedStringRoom + 1]) {
  if (std::memchr(name.characters, '\0', name.length) != nullptr) return false;
  std::memcpy(path, name.characters, name.length);
  path[name.length] = '\0';
  return true;
}

CountedString CountedFromRecord(const std::uint8_t* record, std::size_t record_size,
                                std::size_t offset) {
  CountedString string;
  if (offset >= record_size) return string;
  // Cannot wrap, since offset is below record_size. At offset 6 of 10 bytes, 3 remain, so a stored
  // length of 8 yields 3.
  const std::size_t available = record_size - offset - 1;
  const std::size_t length = std::min<std::size_t>(record[offset], available);
  AppendText(string, {reinterpret_cast<const char*>(record + offset + 1), length});
  return string;
}
