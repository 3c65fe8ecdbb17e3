#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/colour_sequence.h"
#include "platform/console_input.h"
#include "platform/key_decoder.h"
#include "platform/posix_io.h"
#include "platform/termination_signals.h"

std::uint8_t ColourAttribute = 7;

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kCursorReportWaitMs = 1000;
// The bytes of one key press follow each other closer than this; keys typed by hand do not.
constexpr int kKeySequenceGapMs = 10;
constexpr std::uint8_t kEndOfInputKey = 'N';

bool is_terminal = false;
KeyInput key_input = KeyInput::kLines;
int rows = kDefaultRows;
int columns = kDefaultColumns;
int cursor_row = 1;
int cursor_column = 1;
std::uint8_t sent_attribute = 7;

char output[1024];
std::size_t output_used = 0;

termios saved_modes;
volatile std::sig_atomic_t raw_mode_set = 0;

int queued_code = -1;  // the second code of a key that gives two

void SendOutput() {
  if (output_used == 0) return;
  WriteWhole(1, output, output_used);  // refused output is dropped
  output_used = 0;
}

void Emit(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (output_used == sizeof output) SendOutput();
    output[output_used++] = bytes[i];
  }
}

void Emit(std::string_view bytes) { Emit(bytes.data(), bytes.size()); }

void EmitAttributeChange() {
  if (!is_terminal || ColourAttribute == sent_attribute) return;
  char sequence[kColourSequenceRoom];
  Emit(sequence, ColourSequence(sent_attribute, ColourAttribute, sequence));
  sent_attribute = ColourAttribute;
}

void EmitLineEnd() {
  if (!is_terminal) {
    Emit("\n");
  } else if (cursor_row >= rows) {
    Emit("\n\r");  // the LF scrolls, the CR returns: the cursor stays on the bottom row
    cursor_column = 1;
  } else if (cursor_column == 1) {
    Emit("\x1b[1B");
    ++cursor_row;
  } else {
    Emit("\r\n");
    ++cursor_row;
    cursor_column = 1;
  }
}

void EmitText(std::string_view text) {
  for (const char character : text) {
    if (is_terminal && cursor_column > columns) EmitLineEnd();
    Emit(&character, 1);
    ++cursor_column;
  }
}

// Standard streams that are closed would otherwise be reused by the first files opened, and
// screen output would land inside a BBS file.
void OpenClosedStandardStreams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_device =
        OpenRetrying(AT_FDCWD, "/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (null_device >= 0 && null_device != descriptor) close(null_device);
  }
}

void LearnScreenSize() {
  winsize size;
  std::memset(&size, 0, sizeof size);
  if (ioctl(1, TIOCGWINSZ, &size) != 0) return;
  if (size.ws_row > 0) rows = size.ws_row;
  if (size.ws_col > 0) columns = size.ws_col;
}

void SetModes(const termios& modes) {
  while (tcsetattr(1, TCSAFLUSH, &modes) != 0 && errno == EINTR) {
  }
}

void SetRawMode() {
  if (tcgetattr(1, &saved_modes) != 0) return;
  InstallTerminationHandlers();
  termios raw = saved_modes;
  // Bytes arrive as typed: no CR-to-LF, no parity stripping, no XON/XOFF.
  raw.c_iflag &=
      ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | PARMRK);
  // No output post-processing: line ends are sent exactly as the console builds them.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // 8-bit characters.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // No echo, no line editing, and Ctrl-C and Ctrl-\ are plain keys.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
  raw.c_cc[VTIME] = 0;  // with no timer
  raw_mode_set = 1;
  // Discards keys typed before the question: only a key pressed in answer may count.
  SetModes(raw);
}

// Parses ESC [ row ; column R at the start of `bytes`. Returns 1 when complete, 0 when the
// bytes so far could still become one, -1 when they cannot.
int ParseCursorReport(const std::uint8_t* bytes, std::size_t length, int* row, int* column) {
  const char expected_start[] = "\x1b[";
  int numbers[2] = {0, 0};
  int which = 0;
  bool has_digit = false;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = bytes[i];
    if (i < 2) {
      if (byte != static_cast<std::uint8_t>(expected_start[i])) return -1;
    } else if (byte >= '0' && byte <= '9') {
      if (numbers[which] < 100000) numbers[which] = numbers[which] * 10 + (byte - '0');
      has_digit = true;
    } else if (byte == ';' && which == 0 && has_digit) {
      which = 1;
      has_digit = false;
    } else if (byte == 'R' && which == 1 && has_digit) {
      *row = numbers[0];
      *column = numbers[1];
      return 1;
    } else {
      return -1;
    }
  }
  return 0;
}

// Asks the terminal where the cursor is. Keys typed before the question is on the screen
// must not answer it: whatever else arrives meanwhile is dropped.
bool QueryCursor(int* row, int* column) {
  if (!isatty(0)) return false;  // the answer could not reach us
  Emit("\x1b[6n");
  SendOutput();
  const long long deadline = MonotonicMilliseconds() + kCursorReportWaitMs;
  std::uint8_t seen[32];
  std::size_t length = 0;
  bool found = false;
  while (!found) {
    const long long left = deadline - MonotonicMilliseconds();
    const int byte = left > 0 ? TakeInputByte(static_cast<int>(left)) : kInputTimedOut;
    if (byte < 0) break;
    seen[length++] = static_cast<std::uint8_t>(byte);
    int status = ParseCursorReport(seen, length, row, column);
    // Drop bytes from the front until the rest could begin the report.
    while (status < 0 || (status == 0 && length == sizeof seen)) {
      std::memmove(seen, seen + 1, --length);
      status = length == 0 ? 0 : ParseCursorReport(seen, length, row, column);
    }
    found = status == 1;
  }
  DiscardQueuedInput();
  return found;
}

// Keys come one by one only from a terminal that hands each byte over as it is typed: the
// terminal just put in raw mode when standard input is it too (or one a user had set so).
// Anything else, a terminal in its normal mode included, gives whole lines.
KeyInput LearnKeyInput() {
  termios modes;
  if (tcgetattr(0, &modes) != 0) return KeyInput::kLines;  // a pipe, a file, /dev/null
  return (modes.c_lflag & ICANON) == 0 ? KeyInput::kKeys : KeyInput::kLines;
}

void LearnCursor() {
  int row = 1;
  int column = 1;
  if (QueryCursor(&row, &column)) {
    cursor_row = row < 1 ? 1 : (row > rows ? rows : row);
    cursor_column = column < 1 ? 1 : (column > columns ? columns : column);
  } else {
    Emit("\x1b[H");
    cursor_row = 1;
    cursor_column = 1;
  }
}

}  // namespace

void StartConsole() {
  OpenClosedStandardStreams();
  IgnoreBrokenPipe();  // a closed pipe must fail the write, not end the run
  LearnScreenSize();
  is_terminal = isatty(1) != 0;
  if (is_terminal) SetRawMode();
  key_input = LearnKeyInput();
  if (!is_terminal) return;
  LearnCursor();
  Emit("\x1b[m");
  sent_attribute = 7;
  SendOutput();
}

void RestoreTerminalModes() {
  if (!raw_mode_set) return;
  // The flag goes only once the modes are back: a signal that ends the run in between must
  // still find it set and restore them itself. A second restore does no harm.
  while (tcsetattr(1, TCSADRAIN, &saved_modes) != 0 && errno == EINTR) {
  }
  raw_mode_set = 0;
}

void ShutDownConsole() {
  SendOutput();
  RestoreTerminalModes();
}

void ClearScreen() {
  EmitAttributeChange();
  if (is_terminal) {
    Emit("\x1b[H\x1b[2J");
    cursor_row = 1;
    cursor_column = 1;
  }
  SendOutput();
}

void WriteText(std::string_view text) {
  EmitAttributeChange();
  EmitText(text);
  SendOutput();
}

void WriteCounted(const CountedString& text) { WriteText(TextOf(text)); }

void WriteLine(std::string_view text) {
  EmitAttributeChange();
  EmitText(text);
  EmitLineEnd();
  SendOutput();
}

void WriteLineEnd() { WriteLine({}); }

KeyInput KeyInputMode() { return key_input; }

std::uint8_t GetKey() {
  if (queued_code >= 0) {
    const auto code = static_cast<std::uint8_t>(queued_code);
    queued_code = -1;
    return code;
  }
  for (;;) {
    const int first = TakeInputByte(kWaitForever);
    if (first == kInputEnded) return kEndOfInputKey;
    std::uint8_t bytes[kLongestKeySequence];
    std::size_t length = 0;
    bytes[length++] = static_cast<std::uint8_t>(first);
    if (StartsKeySequence(bytes[0])) {
      // Every byte that comes within the gap after the one before is part of the same key,
      // also those beyond the room, which only a string of no known key can reach.
      for (int next = TakeInputByte(kKeySequenceGapMs); next >= 0;
           next = TakeInputByte(kKeySequenceGapMs)) {
        if (length < kLongestKeySequence) bytes[length++] = static_cast<std::uint8_t>(next);
      }
    }
    const DecodedKey key = DecodeKey(bytes, length);
    if (key.code_count == 0) continue;
    if (key.code_count == 2) queued_code = key.codes[1];
    return key.codes[0];
  }
}

bool GetLine(InputLine& line) {
  line.length = 0;
  line.whole = true;
  bool started = false;
  for (;;) {
    const int byte = TakeInputByte(kWaitForever);
    if (byte == kInputEnded) return started;
    started = true;
    if (byte == '\n') return true;
    if (line.length < InputLine::kRoom) {
      line.text[line.length++] = static_cast<char>(byte);
    } else {
      line.whole = false;
    }
  }
}
