/*
 * Readies the error stop and the console, then lets a single answer decide whether the repair
 * starts.
 */
#include "run/run_sequence.h"

#include "bbsdata/fix_last_read_pointers.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "run/ask_yes_no.h"

namespace {

constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kLightRed = 12;

}  // namespace

void RunSequence() {
  PrepareErrorStop();
  StartConsole();
  ColourAttribute = kLightGrey;
  ClearScreen();
  WriteLine("TOLVANEX : Fixes Tarvix BBS's Squish Last Read pointers");
  WriteLine("         : For Tarvix BBS v1.07.3");
  WriteLineEnd();
  ColourAttribute = kLightRed;
  WriteLine("NOTE: THIS PROGRAM SHOULD ONLY BE RAN ONCE!");
  WriteLineEnd();
  ColourAttribute = kLightGrey;
  // End of input counts as N too; EndRun must not return, or that answer would fall through to the
  // repair.
  if (!AskYesNo(CountedFromText("Run this program? (Y/N): "))) EndRun(0);
  FixLastReadPointers();
  EndRun(0);
}
