#include "platform/user_accounts.h"

#include <unistd.h>

#include "platform/io_error.h"
#include "platform/read_only_file.h"

namespace {

constexpr std::uint64_t kLargestUser = 0xFFFFFFFF;

// What is known of the line being read, up to the end of its third field (the number).
struct UserLine {
  int field = 0;  // 0 the name, 1 the password, 2 the number, 3 the rest
  CountedString name;
  std::uint64_t number = 0;
  int digits = 0;
  bool usable = true;  // a name that fits, a number of digits alone within 32 bits
};

// A line that names no user of its own: a comment, or an entry that pulls users in from a
// network service ("+name", "-name"), which this reading does not follow.
bool NamesAUser(const CountedString& name) {
  if (name.length == 0) return false;
  const char first = name.characters[0];
  return first != '#' && first != '+' && first != '-';
}

// Takes the next byte of the list; true once the line read is the entry of `user`.
bool TakeByte(UserLine& line, char byte, std::uint32_t user) {
  if (byte == '\n') {
    line = {};
    return false;
  }
  if (line.field == 3) return false;
  if (byte == ':') {
    ++line.field;
    return line.field == 3 && line.usable && line.digits > 0 && line.number == user &&
           NamesAUser(line.name);
  }
  if (line.field == 0) {
    if (line.name.length == kCountedStringRoom) line.usable = false;
    AppendText(line.name, {&byte, 1});
  } else if (line.field == 2 && line.usable) {
    if (byte < '0' || byte > '9') {
      line.usable = false;
    } else {
      line.number = line.number * 10 + static_cast<std::uint64_t>(byte - '0');
      ++line.digits;
      if (line.number > kLargestUser) line.usable = false;
    }
  }
  return false;
}

// The users looked up so far, so that a preview that names the same owner at file after file
// reads the user list once for each: a BBS has few owners, and past this room each is looked
// up again.
struct KnownUser {
  std::uint32_t user = 0;
  bool named = false;
  CountedString name;
};
constexpr int kKnownUsersRoom = 8;
KnownUser known_users[kKnownUsersRoom];
int known_user_count = 0;

}  // namespace

bool NameOfUser(std::uint32_t user, CountedString& name) {
  for (int i = 0; i < known_user_count; ++i) {
    const KnownUser& known = known_users[i];
    if (known.user != user) continue;
    if (known.named) name = known.name;
    return known.named;
  }
  KnownUser found;
  found.user = user;
  found.named = NameInUserList("/etc/passwd", user, found.name);
  if (known_user_count < kKnownUsersRoom) known_users[known_user_count++] = found;
  if (found.named) name = found.name;
  return found.named;
}

bool NameInUserList(const char* path, std::uint32_t user, CountedString& name) {
  ReadOnlyFile file;
  if (OpenToRead(kFromWorkingDirectory, path, false, file) != kIoNone) return false;
  const CountedString file_name = CountedFromText(path);
  UserLine line;
  bool found = false;
  char piece[1024];
  for (std::int64_t offset = 0; file.regular && !found && offset < file.size;
       offset += static_cast<std::int64_t>(sizeof piece)) {
    const std::int64_t left = file.size - offset;
    const std::size_t size = left < static_cast<std::int64_t>(sizeof piece)
                                 ? static_cast<std::size_t>(left)
                                 : sizeof piece;
    if (!ReadBytesAt(file.descriptor, piece, size, offset, file_name)) {
      TakeIoError();  // a list that cannot be read names nobody: the numbers stand
      break;
    }
    for (std::size_t i = 0; i < size && !found; ++i) found = TakeByte(line, piece[i], user);
  }
  CloseReadOnly(file);
  if (found) name = line.name;
  return found;
}

bool RunsAsRoot() { return geteuid() == 0; }
