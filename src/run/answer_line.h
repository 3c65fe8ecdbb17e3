// What a line means as the answer to the Y/N question, where the answer comes as a line (the
// terminal in its normal mode, a pipe or a file) rather than as one key.
#pragma once

#include <cstdint>
#include <string_view>

enum class LineAnswer : std::uint8_t {
  kNone,  // no answer: the line is ignored and the question stays
  kYes,
  kNo,
};

// `y` or `yes` answers yes and `n` or `no` answers no, in any case, with spaces and tabs
// around the word and a CR just before the line end. Every other line answers nothing, and so
// does one that was not `whole` (longer than the room it was read into): its dropped part
// might have held anything.
LineAnswer AnswerOfLine(std::string_view line, bool whole);
