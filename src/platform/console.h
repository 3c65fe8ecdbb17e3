// The text console on standard input and output: an ANSI terminal in raw mode when standard
// output is a terminal, plain text otherwise. Console output never fails: a write the
// terminal or pipe refuses is dropped.
//
// Sequences sent to a terminal:
//   ESC[6n          ask for the cursor position (answer ESC[row;colR), once at start-up
//   ESC[H ESC[2J    cursor home, clear the screen
//   ESC[1B          cursor down one row (a line end in column 1)
//   ESC[...m        colour attribute changes (see colour_sequence.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/counted_string.h"

// The current colour attribute; light grey on black (7) at start. It takes effect at the
// next write or ClearScreen.
extern std::uint8_t ColourAttribute;

// Sets raw mode and learns the screen size and the cursor position.
void StartConsole();

// Sends pending output and restores the terminal's saved modes. Safe to call twice.
void ShutDownConsole();

// Only the restore of the saved modes: what a signal handler may do.
void RestoreTerminalModes();

// Each of these is one write statement: it reaches the terminal in one piece when it ends.
void ClearScreen();
void WriteText(std::string_view text);
void WriteCounted(const CountedString& text);
void WriteLine(std::string_view text);  // the text and a line end
void WriteLineEnd();

// How an answer comes from standard input, fixed at start-up.
enum class KeyInput : std::uint8_t {
  kKeys,   // a terminal in raw mode: each key press on its own, as GetKey gives them
  kLines,  // a terminal in its normal mode, a pipe or a file: whole lines, as GetLine gives them
};
KeyInput KeyInputMode();

// Waits for a key and returns its code (see key_decoder.h). At the end of standard input no
// key can come any more: it returns 'N' then, and on every later call.
std::uint8_t GetKey();

// One line of standard input. A line longer than the room is still read to its end, so that
// its dropped part can never be taken for the next line.
struct InputLine {
  static constexpr std::size_t kRoom = 256;
  std::size_t length = 0;  // bytes kept in `text`, without the line end
  bool whole = true;       // false: bytes past the room were read and dropped
  char text[kRoom];
};

// Waits for the next line, up to and without its LF; a last line without one ends with the
// input. False at the end of standard input, with no byte of a line left.
bool GetLine(InputLine& line);
