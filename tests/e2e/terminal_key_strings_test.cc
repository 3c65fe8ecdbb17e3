// The key strings of real terminals, as this system's terminal descriptions give them, sent
// at the question one after another: not one of them may answer it. The descriptions are read
// from the live terminfo database with infocmp (Debian's ncurses-base and ncurses-term).
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/pty_harness.h"

namespace {

using pty_harness::PtyRun;
using pty_harness::Visible;

const std::string kPrompt = "Run this program? (Y/N): ";

// Consoles, xterm and its keyboard modes, the common emulators and multiplexers, the DEC
// terminals from the VT52 to the VT520, and terminals whose keys start with other control
// bytes than ESC (Wyse: SOH, a letter, CR; ANSI.SYS: NUL and a PC scan code).
const char* const kDescriptions[] = {
    "linux",
    "cons25",
    "hurd",
    "pccon",
    "sun",
    "teken",
    "cygwin",
    "ms-terminal",
    "ansi",
    "ansi.sys",
    "xterm",
    "xterm-new",
    "xterm-256color",
    "xterm-r5",
    "xterm-r6",
    "xterm-vt52",
    "xterm-vt220",
    "xterm-sco",
    "xterm-sun",
    "xterm-hp",
    "xterm-8bit",
    "xterm-xfree86",
    "xterm-xf86-v44",
    "rxvt",
    "rxvt-unicode",
    "Eterm",
    "aterm",
    "mrxvt",
    "konsole",
    "gnome",
    "vte",
    "putty",
    "putty-sco",
    "st",
    "kitty",
    "alacritty",
    "mlterm",
    "mintty",
    "iterm2",
    "terminator",
    "screen",
    "screen.xterm-256color",
    "tmux",
    "vt52",
    "vt100",
    "vt102",
    "vt220",
    "vt220-8bit",
    "vt320",
    "vt420",
    "vt520",
    "interix",
    "wy50",
    "wy60",
    "wy350",
};

// The bytes of a string capability as infocmp writes it: \E, ^X, \r, octal \nnn, \, and so on.
std::string TerminfoBytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size()) {
      const char control = text[++i];
      bytes += control == '?' ? '\x7f' : static_cast<char>(control & 0x1f);
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      const char escaped = text[++i];
      if (escaped >= '0' && escaped <= '7') {
        int value = 0;
        for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
             ++digits, ++i) {
          value = value * 8 + (text[i] - '0');
        }
        --i;
        bytes += static_cast<char>(value == 0200 ? 0 : value);  // \200 is terminfo's NUL
        continue;
      }
      switch (escaped) {
        case 'E':
        case 'e': bytes += '\x1b'; break;
        case 'n':
        case 'l': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 's': bytes += ' '; break;
        case 'a': bytes += '\a'; break;
        default: bytes += escaped;  // \\ \, \: \^
      }
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

TEST(TerminfoDecoding, GivesTheBytesAKeySends) {
  EXPECT_EQ(TerminfoBytes("\\E[1;2A"), "\x1b[1;2A");
  EXPECT_EQ(TerminfoBytes("^A@\\r"), "\x01@\r");
  EXPECT_EQ(TerminfoBytes("^?"), "\x7f");
  EXPECT_EQ(TerminfoBytes("\\0Y"), std::string("\0Y", 2));
  EXPECT_EQ(TerminfoBytes("\\217y"), "\x8fy");
  EXPECT_EQ(TerminfoBytes("\\2333~"), "\2333~");
  EXPECT_EQ(TerminfoBytes("\\EF\\^\\,\\:\\\\"), "\033F^,:\\");
}

// One distinct key string and where it comes from ("vt52 kf0, xterm-vt52 kf0").
struct KeyString {
  std::string bytes;
  std::string origins;
};

// infocmp's output for a description; false when it has no such description.
bool ReadDescription(const std::string& name, std::string* listing) {
  pty_harness::PlainRunOptions options;
  options.command = {"infocmp", "-x", "-1", name};
  const pty_harness::PlainRunResult result = pty_harness::RunPlain(options);
  *listing = result.output;
  return result.status.ExitedWith(0);
}

// Adds the key capabilities (names beginning with k, one per line in -1 form) of a listing.
void AddKeyStrings(const std::string& description, const std::string& listing,
                   std::vector<KeyString>* keys, std::map<std::string, std::size_t>* seen) {
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t name_start = line.find_first_not_of(" \t");
    if (name_start == std::string::npos || line[name_start] != 'k') continue;
    const std::size_t equals = line.find('=', name_start);
    if (equals == std::string::npos || line.back() != ',') continue;  // a flag or a number
    const std::string bytes =
        TerminfoBytes(std::string_view(line).substr(equals + 1, line.size() - equals - 2));
    if (bytes.empty()) continue;
    const std::string origin = description + " " + line.substr(name_start, equals - name_start);
    const auto [found, added] = seen->emplace(bytes, keys->size());
    if (added) {
      keys->push_back({bytes, origin});
    } else {
      (*keys)[found->second].origins += ", " + origin;
    }
  }
}

TEST(TerminalKeyStrings, NoneAnswersTheQuestion) {
  std::string listing;
  if (!ReadDescription("xterm", &listing) && listing.empty()) {
    GTEST_SKIP() << "infocmp cannot be run (Debian package ncurses-bin)";
  }
  std::vector<KeyString> keys;
  std::map<std::string, std::size_t> seen;
  std::string missing;
  for (const char* description : kDescriptions) {
    if (ReadDescription(description, &listing)) {
      AddKeyStrings(description, listing, &keys, &seen);
    } else {
      missing += std::string(" ") + description;
    }
  }
  ASSERT_TRUE(missing.empty()) << "terminal descriptions missing (Debian packages ncurses-base "
                                  "and ncurses-term):"
                               << missing;
  std::cout << "key strings: " << keys.size() << " distinct, from " << std::size(kDescriptions)
            << " descriptions\n";

  // A whole BBS: a Y would repair its last-read file.
  tolvanex_test::TempDirectory bbs;
  tolvanex_test::WriteConfig(bbs.File("tarvix.dat"), bbs.path() + "/");
  tolvanex_test::WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
  const tolvanex_test::Bytes entries = tolvanex_test::EntryBytes({"AAAA", "BBBB", "CCCC"});
  tolvanex_test::WriteFileBytes(bbs.File("general.sql"), entries);

  PtyRun run(bbs.path(), {25, 80});
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.AnswerCursorQuery(1, 1)) << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kPrompt)) << run.Transcript();
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << run.Transcript();
  for (const KeyString& key : keys) {
    // The product waits for the next key again only after the gap has passed: the next
    // string comes later than that.
    run.Send(key.bytes);
    const bool waits_again = run.WaitUntilWaitingForKey();
    ASSERT_TRUE(waits_again && run.OutputAfter(kPrompt).empty())
        << Visible(key.bytes) << " (" << key.origins << ") answered the question or stopped "
        << "the wait for it:" << run.Transcript();
  }
  run.Send("n");
  const pty_harness::ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << run.Transcript();
  EXPECT_EQ(Visible(run.OutputAfter(kPrompt)), Visible("N\r\n"));
  EXPECT_EQ(tolvanex_test::ReadFileBytes(bbs.File("general.sql")), entries);
}

}  // namespace
