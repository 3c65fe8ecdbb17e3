#include "platform/key_decoder.h"

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;

// PC keyboard codes of the extended keys.
constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83, kF1 = 59, kF6 = 64,
                       kF11 = 133, kF12 = 134, kShiftTab = 15;

// PC Alt codes of the letters a to z.
constexpr std::uint8_t kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

DecodedKey Codes(std::size_t consumed, std::uint8_t first) {
  DecodedKey key;
  key.consumed = consumed;
  key.code_count = 1;
  key.codes[0] = first;
  return key;
}

DecodedKey Extended(std::size_t consumed, std::uint8_t code) {
  DecodedKey key = Codes(consumed, 0);
  key.code_count = 2;
  key.codes[1] = code;
  return key;
}

DecodedKey Dropped(std::size_t consumed) {
  DecodedKey key;
  key.consumed = consumed;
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

// ESC [ or ESC O, parameters, then a final byte. `start` is the index after the introducer.
DecodedKey DecodeSequence(const std::uint8_t* bytes, std::size_t length, bool complete,
                          std::size_t start) {
  int first_number = 0;
  bool in_first_number = true;
  for (std::size_t i = start; i < length; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
      if (byte >= '0' && byte <= '9' && in_first_number) {
        if (first_number < 1000) first_number = first_number * 10 + (byte - '0');
      } else {
        in_first_number = false;
      }
      continue;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
      const std::uint8_t code = byte == '~' ? KeyOfNumber(first_number) : KeyOfFinal(byte);
      return code != 0 ? Extended(i + 1, code) : Dropped(i + 1);
    }
    return Dropped(i);  // not a sequence after all: the byte starts the next key
  }
  if (complete || length >= kLongestKeySequence) return Dropped(length);
  return Dropped(0);
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
DecodedKey DecodeConsoleFunctionKey(const std::uint8_t* bytes, std::size_t length, bool complete) {
  if (length < 4) return Dropped(complete ? length : 0);
  if (bytes[3] >= 'A' && bytes[3] <= 'E')
    return Extended(4, static_cast<std::uint8_t>(kF1 + bytes[3] - 'A'));
  return Dropped(4);
}

// Keypad keys in application mode (ESC O j to ESC O y, ESC O M) stand for their characters.
DecodedKey DecodeKeypad(std::uint8_t byte) {
  if (byte == 'M') return Codes(3, '\r');
  if (byte >= 'j' && byte <= 'y')
    return Codes(3, static_cast<std::uint8_t>("*+,-./0123456789"[byte - 'j']));
  return Dropped(0);
}

}  // namespace

DecodedKey DecodeKey(const std::uint8_t* bytes, std::size_t length, bool complete) {
  if (length == 0) return Dropped(0);
  if (bytes[0] == kDel) return Codes(1, 8);
  if (bytes[0] != kEsc) return Codes(1, bytes[0]);
  if (length == 1) return complete ? Codes(1, kEsc) : Dropped(0);

  const std::uint8_t second = bytes[1];
  if (second == '[') {
    if (length >= 3 && bytes[2] == '[') return DecodeConsoleFunctionKey(bytes, length, complete);
    return DecodeSequence(bytes, length, complete, 2);
  }
  if (second == 'O') {
    if (length == 2) return complete ? Extended(2, kAltLetter['o' - 'a']) : Dropped(0);
    const DecodedKey keypad = DecodeKeypad(bytes[2]);
    if (keypad.consumed != 0) return keypad;
    return DecodeSequence(bytes, length, complete, 2);
  }
  if (second == kEsc) return Codes(1, kEsc);  // Esc pressed twice: the second starts anew
  if (second >= 'a' && second <= 'z') return Extended(2, kAltLetter[second - 'a']);
  if (second >= 'A' && second <= 'Z') return Extended(2, kAltLetter[second - 'A']);
  return Dropped(2);  // Alt with any other key
}
