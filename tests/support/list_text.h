// What tests need to read tolvanex-list's output and to run it from a shell.
#pragma once

#include <filesystem>
#include <string>

#include "support/test_paths.h"

namespace tolvanex_test {

// The list's escapes undone: \\, \n and \xNN.
inline std::string Unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
    } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      plain += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    }
  }
  return plain;
}

// The directory of the tolvanex-list under test, to put first on PATH.
inline std::string ListDirectory() {
  return std::filesystem::path(kTolvanexListBinary).parent_path().string();
}

}  // namespace tolvanex_test
