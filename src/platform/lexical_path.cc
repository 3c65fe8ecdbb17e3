/*
 * Folds and compares paths as text alone, with no system call. LexicalAbsolute feeds the directory
 * and then the name through AppendParts, which splits at slashes, and AppendPart, which adds or
 * takes away one part in the shared buffer. The buffer has no closing NUL until LexicalAbsolute
 * succeeds.
 */
#include "platform/lexical_path.h"

#include <cstddef>

namespace {

// Appends one part of a path to `absolute` (of `used` bytes), folding "." and "..".
bool AppendPart(std::string_view part, char (&absolute)[kResolvedPathRoom], std::size_t& used) {
  if (part.empty() || part == ".") return true;
  // With "/a/b" (used 4) the loop stops at 3, behind the slash, and the next step leaves 2: "/a".
  // At 0 nothing happens, so ".." cannot climb above the root.
  if (part == "..") {
    while (used > 0 && absolute[used - 1] != '/') --used;  // the last part
    if (used > 0) --used;                                  // and its slash
    return true;
  }
  // Counts the slash, the part and the closing NUL: "bin" after 4 bytes needs 4 + 1 + 3 + 1 = 9.
  if (used + 1 + part.size() + 1 > kResolvedPathRoom) return false;
  absolute[used++] = '/';
  for (const char character : part) absolute[used++] = character;
  return true;
}

bool AppendParts(std::string_view path, char (&absolute)[kResolvedPathRoom], std::size_t& used) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    // Not substr, which may throw and so would tie the program to the C++ run-time library.
    const std::string_view part{path.data(), slash == std::string_view::npos ? path.size() : slash};
    if (!AppendPart(part, absolute, used)) return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

bool LexicalAbsolute(std::string_view directory, std::string_view name,
                     char (&absolute)[kResolvedPathRoom]) {
  std::size_t used = 0;
  const bool relative = name.empty() || name.front() != '/';
  if (relative && !AppendParts(directory, absolute, used)) return false;
  if (!AppendParts(name, absolute, used)) return false;
  // Every part folded away, as in "/..", which leaves the root.
  if (used == 0) absolute[used++] = '/';
  absolute[used] = '\0';
  return true;
}

std::string_view DirectoryPart(std::string_view name) {
  // For "a//b" this finds 2 and the loop steps back to 1, giving "a". The result points into
  // `name` and is valid only as long as its characters are.
  std::size_t end = name.rfind('/');
  if (end == std::string_view::npos) return ".";
  while (end > 0 && name[end - 1] == '/') --end;
  if (end == 0) return "/";
  return {name.data(), end};
}

bool LiesOutside(std::string_view directory, std::string_view path) {
  if (!directory.empty()) {
    // The root already ends in a slash, so the boundary test below would wrongly put "/etc"
    // outside it.
    if (directory == "/") return false;
    if (!path.starts_with(directory)) return true;
    // A shared prefix is not enough: for "/a/b", "/a/bc" has 'c' at index 4 and is outside, while
    // "/a/b/c" has a slash there.
    return path.size() != directory.size() && path[directory.size()] != '/';
  }
  if (path.starts_with('/')) return true;
  std::size_t depth = 0;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part{path.data(), slash == std::string_view::npos ? path.size() : slash};
    if (part == "..") {
      // "a/../../b" goes to depth 1, back to 0, and is outside at the second "..".
      if (depth == 0) return true;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}
