// Turns the bytes a terminal sends for one key press into the key codes GetKey delivers:
// a plain key gives its byte (DEL gives 8), a lone Esc 27, and a cursor, editing or function
// key 0 followed by its PC keyboard code. A key with Shift, Ctrl or Alt gives the code of its
// plain key; Alt with a letter gives the PC's Alt code of that letter.
//
// A key that starts with a control byte (Esc, or an 8-bit introducer such as 0x9B for ESC [)
// may send more bytes: every byte that arrives within the gap after the one before belongs to
// it, and the decoder sees the whole string at once. A string it does not know gives no code
// at all, so that no key, and no part of one, can pass for a letter.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for one key's string: more than the longest string the decoder knows, so a string that
// fills it is none of them.
inline constexpr std::size_t kLongestKeySequence = 16;

// True when `first` may begin a string of several bytes.
bool StartsKeySequence(std::uint8_t first);

struct DecodedKey {
  std::size_t code_count = 0;
  std::uint8_t codes[2] = {};
};

// Decodes the whole string of one key press: a single byte, or a byte for which
// StartsKeySequence holds together with every byte that followed it in time.
DecodedKey DecodeKey(const std::uint8_t* bytes, std::size_t length);
