// The bytes of one key press and the codes they give; and that no key but y and n can give a
// code that answers the yes/no question.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace {

// One key press: the whole string of bytes that came in time, and the codes it gives.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

DecodedKey Decode(const std::string& bytes) {
  return DecodeKey(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<int> CodesOf(const DecodedKey& key) {
  return std::vector<int>(key.codes, key.codes + key.code_count);
}

// \033 is ESC, \233 and \217 the 8-bit CSI and SS3, written so where a hex digit follows.
const std::vector<KeyCase> kCases = {
    {"y", "y", {'y'}},
    {"n", "n", {'n'}},
    {"Y", "Y", {'Y'}},
    {"N", "N", {'N'}},
    {"Enter", "\r", {13}},
    {"Ctrl-C", "\x03", {3}},
    {"DEL", "\x7f", {8}},
    {"lone Esc", "\x1b", {27}},
    {"Up", "\x1b[A", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Right", "\x1b[C", {0, 77}},
    {"Left", "\x1b[D", {0, 75}},
    {"Up in application mode", "\x1bOA", {0, 72}},
    {"Home", "\x1b[H", {0, 71}},
    {"Home as 1~", "\x1b[1~", {0, 71}},
    {"Home as 7~", "\x1b[7~", {0, 71}},
    {"Home in application mode", "\x1bOH", {0, 71}},
    {"End", "\x1b[F", {0, 79}},
    {"End as 4~", "\x1b[4~", {0, 79}},
    {"End as 8~", "\x1b[8~", {0, 79}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    {"Ins", "\x1b[2~", {0, 82}},
    {"Del", "\x1b[3~", {0, 83}},
    {"Shift+Tab", "\x1b[Z", {0, 15}},
    {"F1 xterm", "\x1bOP", {0, 59}},
    {"F2 xterm", "\x1bOQ", {0, 60}},
    {"F3 xterm", "\x1bOR", {0, 61}},
    {"F4 xterm", "\x1bOS", {0, 62}},
    {"F1 as 11~", "\x1b[11~", {0, 59}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F7", "\x1b[18~", {0, 65}},
    {"F8", "\x1b[19~", {0, 66}},
    {"F9", "\x1b[20~", {0, 67}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},
    {"F1 Linux console", "\x1b[[A", {0, 59}},
    {"F3 Linux console", "\x1b[[C", {0, 61}},
    {"F5 Linux console", "\x1b[[E", {0, 63}},
    // Modifiers give the plain key's code: a PC would give Shift+F6 89 ('Y'), Alt+F7 110
    // ('n'), Ctrl+Up 141.
    {"Ctrl+Up", "\x1b[1;5A", {0, 72}},
    {"Shift+F1", "\x1b[1;2P", {0, 59}},
    {"Shift+F1 of older xterms", "\x1bO2P", {0, 59}},
    {"Ctrl+F5", "\x1b[15;5~", {0, 63}},
    {"Shift+F6", "\x1b[17;2~", {0, 64}},
    {"Alt+F7", "\x1b[18;3~", {0, 65}},
    {"Ctrl+Del", "\x1b[3;5~", {0, 83}},
    {"Alt+a", "\033a", {0, 30}},
    {"Alt+y", "\x1by", {0, 21}},
    {"Alt+n", "\x1bn", {0, 49}},
    {"Alt+Y", "\x1bY", {0, 21}},
    {"Alt+N", "\x1bN", {0, 49}},
    {"Alt+z", "\x1bz", {0, 44}},
    {"Alt+O", "\x1bO", {0, 24}},
    {"Alt+Esc", "\x1b\x1b", {27}},
    {"Alt+Up", "\x1b\x1b[A", {0, 72}},
    {"Alt+F1", "\x1b\x1bOP", {0, 59}},
    // Alt+2 is 121 ('y') on a PC: no code at all here.
    {"Alt+2", "\0332", {}},
    {"Alt+[", "\x1b[", {}},
    {"unknown ~ key", "\x1b[99~", {}},
    {"unknown final byte", "\x1b[1;5y", {}},
    {"keypad 9 in application mode", "\x1bOy", {'9'}},
    {"keypad . in application mode", "\x1bOn", {'.'}},
    {"keypad Enter in application mode", "\x1bOM", {13}},
    {"VT52 keypad 9 in application mode", "\x1b?y", {'9'}},
    {"VT52 keypad . in application mode", "\x1b?n", {'.'}},
    {"VT52 keypad Enter in application mode", "\x1b?M", {13}},
    {"8-bit Up", "\233A", {0, 72}},
    {"8-bit Del", "\2333~", {0, 83}},
    {"8-bit F1", "\x8fP", {0, 59}},
    {"8-bit keypad 9", "\x8fy", {'9'}},
    {"8-bit keypad .", "\x8fn", {'.'}},
    // Strings the decoder does not know give nothing, the letters inside them included.
    {"interix F34", "\033FY", {}},
    {"interix F59", "\033Fy", {}},
    {"interix F23", "\033FN", {}},
    {"interix F48", "\033Fn", {}},
    {"SS2 and a letter", "\x1bNy", {}},
    {"SS3 and a letter, not a keypad key", "\x1bOY", {}},
    {"DCS, a digit and a letter", "\x1bP1y", {}},
    {"8-bit SS2 and a letter", "\x8ey", {}},
    {"8-bit DCS and a letter", "\x90y", {}},
    {"VT52 keypad prefix and more", "\x1b?yy", {}},
    {"Up and a letter in time", "\x1b[Ay", {}},
    {"Alt+y and a letter in time", "\x1byn", {}},
    {"three Escs in time", "\x1b\x1b\x1b", {}},
    {"Alt and an unknown key", "\033\033FY", {}},
    {"a control byte inside a sequence", "\x1b[1\x03", {}},
    {"ESC [ 1 ; 5 with nothing after", "\x1b[1;5", {}},
    {"ESC O 1 ; 2 with nothing after", "\x1bO1;2", {}},
    {"ESC [ [ and a letter past F5", "\x1b[[F", {}},
    {"a mouse report", "\x1b[M ny", {}},
    {"a pasted answer", "\x1b[200~y\x1b[201~", {}},
    {"lone 8-bit CSI", "\x9b", {}},
    {"lone 8-bit SS3", "\x8f", {}},
    {"lone 8-bit SS2", "\x8e", {}},
    {"Wyse F15: SOH N CR", "\x01N\r", {}},
    {"Wyse Shift+F15: SOH n CR", "\x01n\r", {}},
    {"Data General F9: RS y", "\x1ey", {}},
    {"PC scan code of Shift+F6: NUL Y", std::string("\0Y", 2), {}},
    {"PC scan code of Alt+F7: NUL n", std::string("\0n", 2), {}},
    {"Enter and a letter in time", "\ry", {}},
    {"overlong", "\x1b[" + std::string(kLongestKeySequence - 3, '1') + "A", {}},
    {"empty", "", {}},
};

TEST(DecodeKey, GivesTheCodesOfEachKey) {
  for (const KeyCase& c : kCases) {
    EXPECT_EQ(CodesOf(Decode(c.bytes)), c.codes) << c.name << ": " << pty_harness::Visible(c.bytes);
  }
}

TEST(DecodeKey, OnlyControlBytesStartAStringOfSeveral) {
  for (int byte = 0; byte < 256; ++byte) {
    const bool control = byte < 0x20 || (byte >= 0x80 && byte <= 0x9F);
    EXPECT_EQ(StartsKeySequence(static_cast<std::uint8_t>(byte)), control) << byte;
  }
}

bool IsAnswer(int code) { return code == 'Y' || code == 'N' || code == 'y' || code == 'n'; }

void ExpectNoAnswer(const std::string& bytes) {
  for (const int code : CodesOf(Decode(bytes))) {
    ASSERT_FALSE(IsAnswer(code)) << pty_harness::Visible(bytes) << " gives " << code;
  }
}

TEST(DecodeKey, OnlyThePlainLettersAnswerTheQuestion) {
  for (const KeyCase& c : kCases) {
    if (c.bytes == "y" || c.bytes == "n" || c.bytes == "Y" || c.bytes == "N") continue;
    ExpectNoAnswer(c.bytes);
  }
  // Every string of up to three bytes that a key press can send, and every four-byte string
  // after ESC or an 8-bit introducer that ends in a letter of an answer.
  for (int first = 0; first < 256; ++first) {
    if (!StartsKeySequence(static_cast<std::uint8_t>(first))) continue;
    const char lead = static_cast<char>(first);
    for (int second = 0; second < 256; ++second) {
      const char middle = static_cast<char>(second);
      ExpectNoAnswer(std::string{lead, middle});
      for (int third = 0; third < 256; ++third) {
        ExpectNoAnswer(std::string{lead, middle, static_cast<char>(third)});
        if (first != 0x1b && first != 0x8f && first != 0x9b) continue;
        for (const char last : {'y', 'n', 'Y', 'N'}) {
          ExpectNoAnswer(std::string{lead, middle, static_cast<char>(third), last});
        }
      }
    }
  }
  // Every numbered or modified key: ESC [ n ; m final and ESC O m final.
  for (int number = 0; number <= 40; ++number) {
    for (int modifier = 1; modifier <= 16; ++modifier) {
      for (int final_byte = 0x40; final_byte <= 0x7E; ++final_byte) {
        const std::string tail = std::to_string(modifier) + static_cast<char>(final_byte);
        ExpectNoAnswer("\x1b[" + std::to_string(number) + ";" + tail);
        ExpectNoAnswer("\x1b[1;" + tail);
        ExpectNoAnswer("\x1bO" + tail);
      }
    }
  }
}

}  // namespace
