// The bytes of one key press and the codes they give; and that no key but y and n can give a
// code that answers the yes/no question.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  bool complete;  // no further byte came in time
  std::size_t consumed;
  std::vector<int> codes;
};

DecodedKey Decode(const std::string& bytes, bool complete) {
  return DecodeKey(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                   complete);
}

std::vector<int> CodesOf(const DecodedKey& key) {
  return std::vector<int>(key.codes, key.codes + key.code_count);
}

const std::vector<KeyCase> kCases = {
    {"y", "y", false, 1, {'y'}},
    {"n", "n", false, 1, {'n'}},
    {"Y", "Y", false, 1, {'Y'}},
    {"N", "N", false, 1, {'N'}},
    {"Enter", "\r", false, 1, {13}},
    {"Ctrl-C", "\x03", false, 1, {3}},
    {"DEL", "\x7f", false, 1, {8}},
    {"a plain byte of a longer input", "ab", false, 1, {'a'}},
    {"lone Esc", "\x1b", true, 1, {27}},
    {"Esc twice", "\x1b\x1b", false, 1, {27}},
    {"Up", "\x1b[A", false, 3, {0, 72}},
    {"Down", "\x1b[B", false, 3, {0, 80}},
    {"Right", "\x1b[C", false, 3, {0, 77}},
    {"Left", "\x1b[D", false, 3, {0, 75}},
    {"Up in application mode", "\x1bOA", false, 3, {0, 72}},
    {"Up, then a key", "\x1b[Ay", false, 3, {0, 72}},
    {"Home", "\x1b[H", false, 3, {0, 71}},
    {"Home as 1~", "\x1b[1~", false, 4, {0, 71}},
    {"Home as 7~", "\x1b[7~", false, 4, {0, 71}},
    {"Home in application mode", "\x1bOH", false, 3, {0, 71}},
    {"End", "\x1b[F", false, 3, {0, 79}},
    {"End as 4~", "\x1b[4~", false, 4, {0, 79}},
    {"End as 8~", "\x1b[8~", false, 4, {0, 79}},
    {"PgUp", "\x1b[5~", false, 4, {0, 73}},
    {"PgDn", "\x1b[6~", false, 4, {0, 81}},
    {"Ins", "\x1b[2~", false, 4, {0, 82}},
    {"Del", "\x1b[3~", false, 4, {0, 83}},
    {"F1 xterm", "\x1bOP", false, 3, {0, 59}},
    {"F2 xterm", "\x1bOQ", false, 3, {0, 60}},
    {"F3 xterm", "\x1bOR", false, 3, {0, 61}},
    {"F4 xterm", "\x1bOS", false, 3, {0, 62}},
    {"F1 as 11~", "\x1b[11~", false, 5, {0, 59}},
    {"F5", "\x1b[15~", false, 5, {0, 63}},
    {"F6", "\x1b[17~", false, 5, {0, 64}},
    {"F7", "\x1b[18~", false, 5, {0, 65}},
    {"F8", "\x1b[19~", false, 5, {0, 66}},
    {"F9", "\x1b[20~", false, 5, {0, 67}},
    {"F10", "\x1b[21~", false, 5, {0, 68}},
    {"F1 Linux console", "\x1b[[A", false, 4, {0, 59}},
    {"F3 Linux console", "\x1b[[C", false, 4, {0, 61}},
    {"F5 Linux console", "\x1b[[E", false, 4, {0, 63}},
    // Modifiers give the plain key's code: a PC would give Shift+F6 89 ('Y'), Alt+F7 110
    // ('n'), Ctrl+Up 141.
    {"Ctrl+Up", "\x1b[1;5A", false, 6, {0, 72}},
    {"Shift+F1", "\x1b[1;2P", false, 6, {0, 59}},
    {"Ctrl+F5", "\x1b[15;5~", false, 7, {0, 63}},
    {"Shift+F6", "\x1b[17;2~", false, 7, {0, 64}},
    {"Alt+F7", "\x1b[18;3~", false, 7, {0, 65}},
    {"Ctrl+Del", "\x1b[3;5~", false, 6, {0, 83}},
    {"Alt+a", "\x1b" "a", false, 2, {0, 30}},
    {"Alt+y", "\x1by", false, 2, {0, 21}},
    {"Alt+n", "\x1bn", false, 2, {0, 49}},
    {"Alt+Y", "\x1bY", false, 2, {0, 21}},
    {"Alt+z", "\x1bz", false, 2, {0, 44}},
    {"Alt+O, nothing after", "\x1bO", true, 2, {0, 24}},
    // Alt+2 is 121 ('y') on a PC: no code at all here.
    {"Alt+2", "\x1b" "2", false, 2, {}},
    {"unknown ~ key", "\x1b[99~", false, 5, {}},
    {"unknown final byte", "\x1b[1;5y", false, 6, {}},
    {"keypad 9 in application mode", "\x1bOy", false, 3, {'9'}},
    {"keypad Enter in application mode", "\x1bOM", false, 3, {13}},
    // A control byte inside a sequence ends it; the byte is the next key.
    {"broken sequence", "\x1b[1\x03", false, 3, {}},
    // What has come so far may still grow into a longer sequence: nothing yet.
    {"Esc, more may follow", "\x1b", false, 0, {}},
    {"ESC [", "\x1b[", false, 0, {}},
    {"ESC [ 1", "\x1b[1", false, 0, {}},
    {"ESC [ 1 ; 5", "\x1b[1;5", false, 0, {}},
    {"ESC [ 1 7", "\x1b[17", false, 0, {}},
    {"ESC O", "\x1bO", false, 0, {}},
    {"ESC [ [", "\x1b[[", false, 0, {}},
    // The same, with nothing more to come: dropped whole.
    {"ESC [ with nothing after", "\x1b[", true, 2, {}},
    {"ESC [ 1 ; 5 with nothing after", "\x1b[1;5", true, 5, {}},
    {"ESC [ [ with nothing after", "\x1b[[", true, 3, {}},
    {"empty", "", true, 0, {}},
};

TEST(DecodeKey, GivesTheCodesOfEachKey) {
  for (const KeyCase& c : kCases) {
    const DecodedKey key = Decode(c.bytes, c.complete);
    EXPECT_EQ(key.consumed, c.consumed) << c.name << ": " << pty_harness::Visible(c.bytes);
    EXPECT_EQ(CodesOf(key), c.codes) << c.name << ": " << pty_harness::Visible(c.bytes);
  }
}

TEST(DecodeKey, OverlongSequenceIsDroppedWhole) {
  const std::string bytes = "\x1b[" + std::string(kLongestKeySequence, '1');
  const DecodedKey key = Decode(bytes, false);
  EXPECT_GT(key.consumed, 0u);
  EXPECT_LE(key.consumed, bytes.size());
  EXPECT_EQ(key.code_count, 0u);
}

bool IsAnswer(int code) { return code == 'Y' || code == 'N' || code == 'y' || code == 'n'; }

void ExpectNoAnswer(const std::string& bytes) {
  for (const bool complete : {false, true}) {
    const DecodedKey key = Decode(bytes, complete);
    for (const int code : CodesOf(key)) {
      ASSERT_FALSE(IsAnswer(code)) << pty_harness::Visible(bytes) << " gives " << code;
    }
  }
}

TEST(DecodeKey, OnlyThePlainLettersAnswerTheQuestion) {
  for (const KeyCase& c : kCases) {
    if (c.bytes == "y" || c.bytes == "n" || c.bytes == "Y" || c.bytes == "N") continue;
    ExpectNoAnswer(c.bytes);
  }
  // Every escape sequence of up to three bytes.
  for (int second = 0; second < 256; ++second) {
    ExpectNoAnswer(std::string{'\x1b', static_cast<char>(second)});
    for (int third = 0; third < 256; ++third) {
      ExpectNoAnswer(std::string{'\x1b', static_cast<char>(second), static_cast<char>(third)});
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
