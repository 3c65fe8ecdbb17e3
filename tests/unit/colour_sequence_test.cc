// The SGR sequence from one colour attribute to another: exact bytes for the cases the screen
// uses and a few more, and for every pair of attributes, a terminal that obeys the sequence
// ends up showing the new attribute.
#include "platform/colour_sequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/pty_harness.h"

namespace {

std::string Sequence(std::uint8_t from, std::uint8_t to) {
  char out[kColourSequenceRoom + 8];
  std::memset(out, '#', sizeof out);
  const std::size_t length = ColourSequence(from, to, out);
  EXPECT_LE(length, kColourSequenceRoom);
  EXPECT_EQ(out[kColourSequenceRoom], '#') << "written past the room";
  return std::string(out, length);
}

struct SequenceCase {
  std::uint8_t from;
  std::uint8_t to;
  const char* expected;
};

TEST(ColourSequence, ExactBytes) {
  const SequenceCase cases[] = {
      {0x07, 0x0C, "\x1b[1;31m"},        // grey to light red: the warning
      {0x0C, 0x07, "\x1b[m"},            // back to grey: a reset alone
      {0x07, 0x07, ""},                  // nothing changes, nothing is sent
      {0x0C, 0x0C, ""},
      {0x07, 0x01, "\x1b[34m"},          // PC blue is ANSI 4
      {0x07, 0x0E, "\x1b[1;33m"},        // yellow: bright brown
      {0x07, 0x08, "\x1b[1;30m"},        // dark grey: bright black
      {0x07, 0x17, "\x1b[0;44m"},        // grey on blue: the background alone
      {0x17, 0x07, "\x1b[m"},
      {0x17, 0x27, "\x1b[0;42m"},        // another background goes through a reset
      {0x07, 0x87, "\x1b[0;5m"},         // blink
      {0x87, 0x0C, "\x1b[0;1;31m"},      // blink off needs the reset
      {0x07, 0x1E, "\x1b[1;33;44m"},     // yellow on blue
      {0x07, 0xCF, "\x1b[1;5;41m"},      // bright white on blinking red
      {0x0C, 0x04, "\x1b[0;31m"},        // bright off needs the reset
      {0x01, 0x02, "\x1b[0;32m"},        // from any colour but grey: reset first
      {0x0C, 0xCE, "\x1b[0;1;5;33;41m"}, // the longest kind
  };
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(pty_harness::Visible(Sequence(c.from, c.to)), pty_harness::Visible(c.expected))
        << std::hex << "from 0x" << int{c.from} << " to 0x" << int{c.to};
  }
}

// What an ANSI terminal shows: colours in ANSI order, bright and blink as flags.
struct Shown {
  int foreground = 7;
  bool bright = false;
  int background = 0;
  bool blink = false;
  bool operator==(const Shown&) const = default;
};

int AnsiColour(int pc_colour) { return "04261537"[pc_colour & 7] - '0'; }

Shown ShownFor(std::uint8_t attribute) {
  return {AnsiColour(attribute & 7), (attribute & 0x08) != 0, AnsiColour(attribute >> 4),
          (attribute & 0x80) != 0};
}

// Applies an SGR sequence as a terminal would. False when it is not one of the forms the
// console may send.
bool Apply(const std::string& sequence, Shown& shown) {
  if (sequence.size() < 3 || sequence.compare(0, 2, "\x1b[") != 0 || sequence.back() != 'm') {
    return false;
  }
  const std::string list = sequence.substr(2, sequence.size() - 3);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    if (item.empty() || item == "0") {
      shown = Shown{};
    } else if (item == "1") {
      shown.bright = true;
    } else if (item == "5") {
      shown.blink = true;
    } else if (item.size() == 2 && (item[0] == '3' || item[0] == '4') && item[1] >= '0' &&
               item[1] <= '7') {
      (item[0] == '3' ? shown.foreground : shown.background) = item[1] - '0';
    } else {
      return false;
    }
    start = end + 1;
  }
  return true;
}

TEST(ColourSequence, EveryPairEndsShowingTheNewAttribute) {
  for (int from = 0; from < 256; ++from) {
    for (int to = 0; to < 256; ++to) {
      const auto old_attribute = static_cast<std::uint8_t>(from);
      const auto new_attribute = static_cast<std::uint8_t>(to);
      const std::string sequence = Sequence(old_attribute, new_attribute);
      if (from == to) {
        ASSERT_EQ(sequence, "") << "from " << from;
        continue;
      }
      Shown shown = ShownFor(old_attribute);
      ASSERT_TRUE(Apply(sequence, shown)) << pty_harness::Visible(sequence);
      ASSERT_TRUE(shown == ShownFor(new_attribute))
          << "from " << from << " to " << to << ": " << pty_harness::Visible(sequence);
    }
  }
}

}  // namespace
