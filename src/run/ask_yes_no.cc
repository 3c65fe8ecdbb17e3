#include "run/ask_yes_no.h"

#include <cstdint>

#include "platform/console.h"
#include "run/answer_line.h"

namespace {

std::uint8_t UpperCaseLetter(std::uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
}

// A terminal in raw mode: y or n anywhere as a key answers, every other key is dropped.
char AnswerFromKeys() {
  for (;;) {
    const std::uint8_t code = UpperCaseLetter(GetKey());
    if (code == 'N' || code == 'Y') return static_cast<char>(code);
  }
}

// Lines: only a line that is the answer answers, so a y inside a word ("okay", "sorry") never
// starts the repair. The end of input answers N: no answer can come any more.
char AnswerFromLines() {
  InputLine line;
  while (GetLine(line)) {
    switch (AnswerOfLine({line.text, line.length}, line.whole)) {
      case LineAnswer::kYes: return 'Y';
      case LineAnswer::kNo: return 'N';
      case LineAnswer::kNone: break;
    }
  }
  return 'N';
}

}  // namespace

bool AskYesNo(const CountedString& prompt) {
  WriteCounted(prompt);
  const char answer = KeyInputMode() == KeyInput::kKeys ? AnswerFromKeys() : AnswerFromLines();
  WriteLine({&answer, 1});
  return answer == 'Y';
}
