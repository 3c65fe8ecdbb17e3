// Turns the bytes a terminal sends for one key press into the key codes GetKey delivers:
// a plain key gives its byte (DEL gives 8), a lone Esc gives 27, and a cursor, editing or
// function key gives 0 followed by its PC keyboard code. A key with Shift, Ctrl or Alt gives
// the code of its plain key; Alt with a letter gives the PC's Alt code of that letter. Keys
// the decoder does not know give no code at all, so that no such key can pass for a letter.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kLongestKeySequence = 16;

struct DecodedKey {
  std::size_t consumed = 0;  // 0: the bytes so far begin a longer sequence
  std::size_t code_count = 0;
  std::uint8_t codes[2] = {};
};

// Decodes the key at the start of `bytes`. `complete` says that no further byte followed in
// time, so whatever has come is the whole sequence.
DecodedKey DecodeKey(const std::uint8_t* bytes, std::size_t length, bool complete);
