// CountedString: the BBS's string form, one length byte and up to 255 8-bit characters.
// Every file name is built as one; a concatenation past 255 characters is cut there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kCountedStringRoom = 255;

struct CountedString {
  std::uint8_t length = 0;
  char characters[kCountedStringRoom] = {};
};

CountedString CountedFromText(std::string_view text);

// Appends as many characters as still fit; the rest is cut.
void AppendText(CountedString& string, std::string_view text);
void AppendCounted(CountedString& string, const CountedString& tail);

std::string_view TextOf(const CountedString& string);

// The string as a name the system can take: its characters and a closing NUL in `path`. False,
// and `path` unset, when a NUL stands among the characters: cut there, the name would reach
// some other file.
bool PathNameOf(const CountedString& name, char (&path)[kCountedStringRoom + 1]);

// Reads the counted string whose length byte stands at `offset` of a record. A length that
// would run past the record's end takes only the bytes up to the end: nothing outside the
// record is ever read. An offset at or past the end gives the empty string.
CountedString CountedFromRecord(const std::uint8_t* record, std::size_t record_size,
                                std::size_t offset);
