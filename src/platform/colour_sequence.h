// The shortest ANSI SGR sequence that takes the terminal from one colour attribute to
// another. An attribute byte holds the foreground in bits 0-3 (bit 3 bright) and the
// background in bits 4-7 (bit 7 blink).
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest sequence: ESC [ 0;1;5;3x;4x m.
inline constexpr std::size_t kColourSequenceRoom = 16;

// Writes the sequence from `from` to `to` into `out` and returns its length (0 when the two
// are equal).
std::size_t ColourSequence(std::uint8_t from, std::uint8_t to, char* out);
