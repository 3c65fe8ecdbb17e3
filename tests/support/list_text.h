// What tests need to read tolvanex-list's output and to run it from a shell.
#pragma once

#include <filesystem>
#include <string>

#include "support/preview_against_run.h"  // Unescaped
#include "support/test_paths.h"

namespace tolvanex_test {

// The directory of the tolvanex-list under test, to put first on PATH.
inline std::string ListDirectory() {
  return std::filesystem::path(kTolvanexListBinary).parent_path().string();
}

}  // namespace tolvanex_test
