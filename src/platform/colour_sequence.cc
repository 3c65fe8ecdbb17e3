#include "platform/colour_sequence.h"

namespace {
// ANSI colour numbers in the order of the PC's colour bits (blue and red swapped).
constexpr char kAnsiDigit[] = "04261537";
}  // namespace

std::size_t ColourSequence(std::uint8_t from, std::uint8_t to, char* out) {
  if (from == to) return 0;
  const int f = to & 0x0F;
  const int b = to >> 4;
  int f0 = from & 0x0F;
  int b0 = from >> 4;

  char list[kColourSequenceRoom];
  std::size_t length = 0;
  auto add = [&](char item) {
    if (length > 0) list[length++] = ';';
    list[length++] = item;
  };

  // Bright and blink can only be turned off by a reset, which also resets the colours.
  if (f0 != 7 || f == 7 || (b0 > 7 && b < 8)) {
    add('0');
    f0 = 7;
    b0 = 0;
  }
  if (f > 7 && f0 < 8) {
    add('1');
    f0 |= 8;
  }
  if ((b & 8) != (b0 & 8)) {
    add('5');
    b0 |= 8;
  }
  if (f != f0) {
    add('3');
    list[length++] = kAnsiDigit[f % 8];
  }
  if (b != b0) {
    add('4');
    list[length++] = kAnsiDigit[b % 8];
  }
  if (length == 1 && list[0] == '0') length = 0;

  std::size_t written = 0;
  out[written++] = '\x1b';
  out[written++] = '[';
  for (std::size_t i = 0; i < length; ++i) out[written++] = list[i];
  out[written++] = 'm';
  return written;
}
