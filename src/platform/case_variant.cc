#include "platform/case_variant.h"

#include <dirent.h>
#include <strings.h>

#include <cerrno>
#include <string_view>

bool FindCaseVariant(const CountedString& name, CountedString& variant) {
  char path[kCountedStringRoom + 1];
  if (!PathNameOf(name, path)) return false;
  const std::string_view text = TextOf(name);
  const std::size_t slash = text.rfind('/');
  // Not substr, which may throw and so would tie the program to the C++ run-time library.
  std::string_view base = text;
  if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
  if (base.empty()) return false;
  // The directory part as its own name: cut the path after its last slash.
  const char* directory = ".";
  if (slash != std::string_view::npos) {
    path[slash + 1] = '\0';
    directory = path;
  }
  DIR* entries = nullptr;
  for (;;) {
    entries = opendir(directory);
    if (entries != nullptr || errno != EINTR) break;
  }
  if (entries == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(entries)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.size() != base.size() || entry_name == base) continue;
    if (strncasecmp(entry->d_name, base.data(), base.size()) != 0) continue;
    variant = CountedFromText({text.data(), slash == std::string_view::npos ? 0 : slash + 1});
    AppendText(variant, entry_name);
    found = true;
    break;
  }
  closedir(entries);  // a directory opened for reading: nothing to lose at the close
  return found;
}
