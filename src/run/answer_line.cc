#include "run/answer_line.h"

#include <cstddef>

namespace {

bool IsBlank(char character) { return character == ' ' || character == '\t'; }

char LowerCaseLetter(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                              : character;
}

// The word, compared in lower case with `expected` (given in lower case).
bool IsWord(const char* word, std::size_t length, std::string_view expected) {
  if (length != expected.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (LowerCaseLetter(word[i]) != expected[i]) return false;
  }
  return true;
}

}  // namespace

LineAnswer AnswerOfLine(std::string_view line, bool whole) {
  if (!whole) return LineAnswer::kNone;
  std::size_t end = line.size();
  // A line that came from a DOS-style text or a terminal that sends CR LF.
  if (end > 0 && line[end - 1] == '\r') --end;
  while (end > 0 && IsBlank(line[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && IsBlank(line[start])) ++start;
  const char* word = line.data() + start;
  const std::size_t length = end - start;
  if (IsWord(word, length, "y") || IsWord(word, length, "yes")) return LineAnswer::kYes;
  if (IsWord(word, length, "n") || IsWord(word, length, "no")) return LineAnswer::kNo;
  return LineAnswer::kNone;
}
