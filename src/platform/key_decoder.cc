#include "platform/key_decoder.h"

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
// The 8-bit forms of ESC [ and ESC O that a terminal in 8-bit mode sends.
constexpr std::uint8_t kCsi = 0x9B;
constexpr std::uint8_t kSs3 = 0x8F;

// PC keyboard codes of the extended keys.
constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83, kF1 = 59, kF6 = 64,
                       kF11 = 133, kF12 = 134, kShiftTab = 15;

// PC Alt codes of the letters a to z.
constexpr std::uint8_t kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

bool IsC1Control(std::uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

DecodedKey NoKey() { return DecodedKey{}; }

DecodedKey Codes(std::uint8_t code) {
  DecodedKey key;
  key.code_count = 1;
  key.codes[0] = code;
  return key;
}

DecodedKey Extended(std::uint8_t code) {
  DecodedKey key = Codes(0);
  key.code_count = 2;
  key.codes[1] = code;
  return key;
}

// The key named by a sequence's final letter (ESC [ or ESC O, modifiers ignored); 0 if none.
std::uint8_t KeyOfFinal(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    case 'Z': return kShiftTab;
    default: return 0;
  }
}

// The key named by ESC [ number ~ ; 0 if none.
std::uint8_t KeyOfNumber(int number) {
  if (number >= 11 && number <= 15) return static_cast<std::uint8_t>(kF1 + number - 11);
  if (number >= 17 && number <= 21) return static_cast<std::uint8_t>(kF6 + number - 17);
  switch (number) {
    case 1:
    case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4:
    case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// After ESC [ or ESC O (`start` is the index behind the introducer): parameter and
// intermediate bytes, then the final byte, which must end the string.
DecodedKey DecodeSequence(const std::uint8_t* bytes, std::size_t length, std::size_t start) {
  if (length <= start) return NoKey();
  int first_number = 0;
  bool in_first_number = true;
  for (std::size_t i = start; i + 1 < length; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte < 0x20 || byte > 0x3F) return NoKey();
    if (byte >= '0' && byte <= '9' && in_first_number) {
      if (first_number < 1000) first_number = first_number * 10 + (byte - '0');
    } else {
      in_first_number = false;
    }
  }
  const std::uint8_t final_byte = bytes[length - 1];
  const std::uint8_t code = final_byte == '~' ? KeyOfNumber(first_number) : KeyOfFinal(final_byte);
  return code != 0 ? Extended(code) : NoKey();
}

// Keypad keys in application mode (ESC O or, on a VT52, ESC ? followed by j to y, or M for
// Enter) stand for their characters.
DecodedKey DecodeKeypad(std::uint8_t byte) {
  if (byte == 'M') return Codes('\r');
  if (byte >= 'j' && byte <= 'y')
    return Codes(static_cast<std::uint8_t>("*+,-./0123456789"[byte - 'j']));
  return NoKey();
}

// After ESC O: a keypad key, or a cursor or function key like those after ESC [.
DecodedKey DecodeSs3(const std::uint8_t* bytes, std::size_t length, std::size_t start) {
  if (length == start + 1) {
    const DecodedKey keypad = DecodeKeypad(bytes[start]);
    if (keypad.code_count != 0) return keypad;
  }
  return DecodeSequence(bytes, length, start);
}

// The bytes after a leading ESC (`length` >= 1).
DecodedKey DecodeAfterEsc(const std::uint8_t* rest, std::size_t length) {
  const std::uint8_t second = rest[0];
  if (second == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (length == 3 && rest[1] == '[' && rest[2] >= 'A' && rest[2] <= 'E')
      return Extended(static_cast<std::uint8_t>(kF1 + rest[2] - 'A'));
    return DecodeSequence(rest, length, 1);
  }
  if (second == 'O')
    return length == 1 ? Extended(kAltLetter['o' - 'a']) : DecodeSs3(rest, length, 1);
  if (second == '?') return length == 2 ? DecodeKeypad(rest[1]) : NoKey();
  if (second == kEsc) {
    // Alt with Esc, or with a key whose own string starts with ESC: the plain key's codes.
    if (length == 1) return Codes(kEsc);
    return rest[1] == kEsc ? NoKey() : DecodeAfterEsc(rest + 1, length - 1);
  }
  if (length > 1) return NoKey();
  if (second >= 'a' && second <= 'z') return Extended(kAltLetter[second - 'a']);
  if (second >= 'A' && second <= 'Z') return Extended(kAltLetter[second - 'A']);
  return NoKey();  // Alt with any other key
}

}  // namespace

bool StartsKeySequence(std::uint8_t first) { return first < 0x20 || IsC1Control(first); }

DecodedKey DecodeKey(const std::uint8_t* bytes, std::size_t length) {
  if (length == 0 || length >= kLongestKeySequence) return NoKey();
  const std::uint8_t first = bytes[0];
  if (first == kCsi) return DecodeSequence(bytes, length, 1);
  if (first == kSs3) return DecodeSs3(bytes, length, 1);
  if (first == kEsc) return length == 1 ? Codes(kEsc) : DecodeAfterEsc(bytes + 1, length - 1);
  // Any other control byte followed by more in time is some other terminal's function key
  // (SOH, a letter and CR; NUL and a scan code): no key this decoder knows.
  if (length > 1 || IsC1Control(first)) return NoKey();
  return Codes(first == kDel ? 8 : first);
}
