// A line as the answer to the Y/N question: only the word itself answers, never a letter
// inside another word.
#include "run/answer_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
  std::string line;  // without its LF
  LineAnswer expected;
};

TEST(AnswerOfLine, OnlyTheWordItselfAnswers) {
  const LineCase cases[] = {
      // Yes, in any case, with blanks around and a CR before the line end.
      {"y", LineAnswer::kYes},
      {"Y", LineAnswer::kYes},
      {"yes", LineAnswer::kYes},
      {"YES", LineAnswer::kYes},
      {"yEs", LineAnswer::kYes},
      {" yes ", LineAnswer::kYes},
      {"\ty\t", LineAnswer::kYes},
      {"YES\r", LineAnswer::kYes},
      {"  y \t\r", LineAnswer::kYes},
      // No, the same way.
      {"n", LineAnswer::kNo},
      {"N", LineAnswer::kNo},
      {"no", LineAnswer::kNo},
      {"No", LineAnswer::kNo},
      {" nO\r", LineAnswer::kNo},
      {"\tn ", LineAnswer::kNo},
      // Words that hold a y or an n, and lines that hold nothing: no answer.
      {"okay", LineAnswer::kNone},
      {"Sorry", LineAnswer::kNone},
      {"you bet", LineAnswer::kNone},
      {"yeah", LineAnswer::kNone},
      {"ye", LineAnswer::kNone},
      {"yy", LineAnswer::kNone},
      {"yess", LineAnswer::kNone},
      {"yes please", LineAnswer::kNone},
      {"y n", LineAnswer::kNone},
      {"nope", LineAnswer::kNone},
      {"none", LineAnswer::kNone},
      {"Y.", LineAnswer::kNone},
      {"\"y\"", LineAnswer::kNone},
      {"", LineAnswer::kNone},
      {" \t ", LineAnswer::kNone},
      {"\r", LineAnswer::kNone},
      // A CR counts only just before the line end; other control bytes are no blanks.
      {"\ry", LineAnswer::kNone},
      {"yes\r ", LineAnswer::kNone},
      {"y\r\r", LineAnswer::kNone},
      {"\x1by", LineAnswer::kNone},
      {"y\x7f", LineAnswer::kNone},
      {std::string("y\0", 2), LineAnswer::kNone},
      {std::string("\0n", 2), LineAnswer::kNone},
      // Letters beyond ASCII are not folded into y or n.
      {"\xc3\xbd", LineAnswer::kNone},
      {"\xfd", LineAnswer::kNone},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(AnswerOfLine(c.line, true), c.expected) << "\"" << c.line << "\"";
  }
}

// A line longer than its room was read with its end dropped: whatever it held, it answers
// nothing, not even when the part kept is an answer.
TEST(AnswerOfLine, ALineCutAtItsRoomAnswersNothing) {
  for (const char* kept : {"y", "yes", "n", " no "}) {
    EXPECT_EQ(AnswerOfLine(kept, false), LineAnswer::kNone) << kept;
  }
}

}  // namespace
