// What tests need to read tolvanex-list's output and to run it from a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/preview_against_run.h"  // Unescaped
#include "support/test_paths.h"

namespace tolvanex_test {

// The directory of the tolvanex-list under test, to put first on PATH.
inline std::string ListDirectory() {
  return std::filesystem::path(kTolvanexListBinary).parent_path().string();
}

// The lines of a program's output, each without its line end; a last piece with no line end
// is no line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace tolvanex_test
