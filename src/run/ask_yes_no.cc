#include "run/ask_yes_no.h"

#include <cstdint>

#include "platform/console.h"

namespace {

std::uint8_t UpperCaseLetter(std::uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
}

}  // namespace

bool AskYesNo(const CountedString& prompt) {
  WriteCounted(prompt);
  char answer = 0;
  while (answer == 0) {
    const std::uint8_t code = UpperCaseLetter(GetKey());
    if (code == 'N' || code == 'Y') answer = static_cast<char>(code);
  }
  WriteLine({&answer, 1});
  return answer == 'Y';
}
