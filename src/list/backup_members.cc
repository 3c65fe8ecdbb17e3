/*
 * Lists the files a backup holds, from a tar archive or from a directory tree, and finds them
 * again by path. The list lives in three scratch files: fixed-size records, the names end to end,
 * and a hash index of member numbers. MakeMemberTable comes first, then one of the two readers,
 * which adds every member and builds the index last; look-ups by path need that index. Whatever a
 * reader does not accept ends the reading with a reason in the MemberRefusal. The name buffers are
 * shared by the functions here, so two calls must not run at once.
 */
#include "list/backup_members.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/tree_listing.h"

namespace {

constexpr std::int64_t kBlock = 512;

// One member's record in the table's file.
struct MemberRecord {
  // Where the name starts in the names file. Names are stored there without a NUL, so the offset
  // is of use only together with name_length.
  std::int64_t name_offset = 0;
  std::int64_t size = 0;
  std::uint32_t name_length = 0;
  // 0 when the member is added, 1 after MarkCompared.
  std::uint8_t compared = 0;
  // Fills the record to 24 bytes (8 + 8 + 4 + 1 + 3), so that no padding of undefined content is
  // written to the file.
  std::uint8_t unused[3] = {};
};
// Records are written and read as raw memory, and member N starts at byte N * 24.
static_assert(sizeof(MemberRecord) == 24);

// Outside the functions: a name is as large as a path, too large for the stack.
char probe_name[kResolvedPathRoom];
// Holds a GNU long name from the record that carries it until the header of the member it belongs
// to has been read.
char long_name[kResolvedPathRoom];
// The name in hand, for adding a member, indexing it or refusing it. It must stay apart from
// probe_name, which Probe overwrites while it still compares against the name it was given.
char member_name[kResolvedPathRoom];

// A member name too long for the refusal is cut, and none gives an empty string. The detail is
// left alone, so RefuseKind can fill it afterwards.
void Refuse(MemberRefusal& refusal, const char* why, const char* member, IoError error = kIoNone) {
  refusal.why = why;
  refusal.error = error;
  std::snprintf(refusal.member, sizeof refusal.member, "%s", member == nullptr ? "" : member);
}

// Turns a failed scratch operation into a refusal. Joined with ||, calls to it stop at the first
// failure, so later steps do not run on data that was not read or written.
bool Kept(MemberRefusal& refusal, IoError error) {
  if (error == kIoNone) return true;
  Refuse(refusal, "the member list cannot be kept", nullptr, error);
  return false;
}

std::uint64_t HashOf(const char* name, std::size_t length) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(name[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

IoError ReadMemberRecord(const MemberTable& table, std::int64_t number, MemberRecord& record) {
  return ReadScratchAt(table.records, &record, sizeof record,
                       number * static_cast<std::int64_t>(sizeof record));
}

IoError ReadName(const MemberTable& table, const MemberRecord& record,
                 char (&name)[kResolvedPathRoom]) {
  // The terminator goes in first, at the length the record gives, and the read fills only the
  // bytes before it. The length fits because the paths added come from a buffer of the same size.
  name[record.name_length] = '\0';
  return ReadScratchAt(table.names, name, record.name_length, record.name_offset);
}

// A name that reaches exactly one file, written as the backup writes resolved paths: absolute,
// with no empty, "." or ".." part, so that no two spellings of one path both pass. nullptr,
// or why it does not.
const char* PlainPathFault(const char* path) {
  if (path[0] != '/') return "a relative name (no leading \"/\"), which a backup never holds";
  for (const char* part = path + 1;;) {
    const char* end = std::strchr(part, '/');
    const std::size_t length =
        end == nullptr ? std::strlen(part) : static_cast<std::size_t>(end - part);
    // A trailing slash is refused too, as "/srv/" ends in an empty part, and so is "/" alone. A
    // part such as "..." or ".profile" passes.
    if (length == 0 || (length == 1 && part[0] == '.') ||
        (length == 2 && part[0] == '.' && part[1] == '.')) {
      return "an empty, \".\" or \"..\" part in its name, which a backup never holds";
    }
    if (end == nullptr) return nullptr;
    part = end + 1;
  }
}

// Appends the member without looking for an earlier one of the same name; IndexMembers does that
// once all are in.
bool AddMember(MemberTable& table, const char* path, std::int64_t size, MemberRefusal& refusal) {
  if (const char* fault = PlainPathFault(path); fault != nullptr) {
    Refuse(refusal, fault, path);
    return false;
  }
  MemberRecord record;
  record.name_offset = table.names_end;
  record.name_length = static_cast<std::uint32_t>(std::strlen(path));
  record.size = size;
  if (!Kept(refusal, WriteScratchAt(table.names, path, record.name_length, table.names_end)) ||
      !Kept(refusal, WriteScratchAt(table.records, &record, sizeof record,
                                    table.count * static_cast<std::int64_t>(sizeof record)))) {
    return false;
  }
  // The end of the names and the count move only after both writes have succeeded, so a failed
  // write never leaves a counted member without its record or name.
  table.names_end += record.name_length;
  ++table.count;
  return true;
}

// The slot where `name` is or would go; its member number in `found` (-1 when none).
std::int64_t Probe(const MemberTable& table, const char* name, std::int64_t& found,
                   IoError& error) {
  const std::size_t length = std::strlen(name);
  found = -1;
  auto slot =
      static_cast<std::int64_t>(HashOf(name, length) & static_cast<std::uint64_t>(table.slots - 1));
  for (;; slot = (slot + 1) & (table.slots - 1)) {
    std::int64_t entry = 0;
    error = ReadScratchAt(table.index, &entry, sizeof entry, slot * 8);
    // An entry holds the member number plus one, so 0 can mean a free slot.
    if (error != kIoNone || entry == 0) return slot;
    MemberRecord record;
    error = ReadMemberRecord(table, entry - 1, record);
    if (error != kIoNone) return slot;
    // Comparing lengths first spares reading the name, and gives memcmp two names of equal length.
    if (record.name_length != length) continue;
    error = ReadName(table, record, probe_name);
    if (error != kIoNone) return slot;
    if (std::memcmp(probe_name, name, length) == 0) {
      found = entry - 1;
      return slot;
    }
  }
}

// The index over every member, sized once the count is known; a name met twice is refused.
bool IndexMembers(MemberTable& table, MemberRefusal& refusal) {
  // The index stays at most half full, so a probe always meets a free slot: 8 members fit in 16
  // slots, while 9 need 18 and so get 32.
  table.slots = 16;
  while (table.slots < 2 * table.count) table.slots *= 2;
  const std::int64_t zero = 0;
  // Writing the last entry gives the index its full length: with 16 slots, eight zero bytes at
  // offset 120. The stretch before it has to read as zeros, which Probe takes for free slots.
  if (!Kept(refusal, WriteScratchAt(table.index, &zero, sizeof zero, table.slots * 8 - 8))) {
    return false;
  }
  for (std::int64_t number = 0; number < table.count; ++number) {
    MemberRecord record;
    if (!Kept(refusal, ReadMemberRecord(table, number, record)) ||
        !Kept(refusal, ReadName(table, record, member_name))) {
      return false;
    }
    std::int64_t found = -1;
    IoError error = kIoNone;
    const std::int64_t slot = Probe(table, member_name, found, error);
    if (!Kept(refusal, error)) return false;
    if (found >= 0) {
      Refuse(refusal, "saved twice, which a backup never is", member_name);
      return false;
    }
    // Member 0 is stored as 1, since a stored 0 would read as a free slot.
    const std::int64_t entry = number + 1;
    if (!Kept(refusal, WriteScratchAt(table.index, &entry, sizeof entry, slot * 8))) return false;
  }
  return true;
}

// A number field of a tar header: octal digits, or GNU's base-256 form (the first byte's high
// bit set) for what octal cannot hold. False for anything else, or a negative number.
bool ReadNumber(const unsigned char* field, std::size_t length, std::int64_t& value) {
  value = 0;
  if ((field[0] & 0x80) != 0) {
    if ((field[0] & 0x40) != 0) return false;  // negative
    // The marker bit and the sign bit are dropped; the other six bits are the top of the number.
    // Bytes ending in 0x01 0x00, with zeros before them, give 256.
    value = field[0] & 0x3F;
    for (std::size_t i = 1; i < length; ++i) {
      // Tested before the shift, because a larger value would overflow when moved up by eight
      // bits. The octal loop does the same for its three bits.
      if (value > (INT64_MAX >> 8)) return false;
      value = value << 8 | field[i];
    }
    return true;
  }
  std::size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  bool digits = false;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (INT64_MAX >> 3)) return false;
    value = value << 3 | (field[i] - '0');
    digits = true;
  }
  // After the digits only spaces and NULs may follow, so "0000644" and a NUL gives 420, while
  // "0000648" is refused at the 8.
  for (; i < length; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return false;
  }
  // A blank field is not taken for zero.
  return digits;
}

bool ChecksumHolds(const unsigned char (&header)[kBlock]) {
  std::int64_t saved = 0;
  if (!ReadNumber(header + 148, 8, saved)) return false;
  std::int64_t sum = 0;
  // The checksum's own eight bytes count as spaces, as they did when the sum was made, before it
  // was filled in.
  for (std::int64_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  return sum == saved;
}

bool AllZero(const unsigned char* bytes, std::int64_t size) {
  for (std::int64_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A header field of `length` bytes as a string, cut at its first NUL.
void TakeField(const unsigned char* field, std::size_t length, char* into) {
  std::size_t used = 0;
  while (used < length && field[used] != '\0') ++used;
  std::memcpy(into, field, used);
  into[used] = '\0';
}

// Why a record of type `type` is never a member of the backup; nullptr for a regular file.
const char* KindFault(char type) {
  switch (type) {
    case '0':
    case '\0': return nullptr;
    case '1': return "a hard link, which a backup never holds";
    case '2': return "a symbolic link, which a backup never holds";
    case '3':
    case '4': return "a device, which a backup never holds";
    case '5': return "a directory, which a backup never holds";
    case '6': return "a pipe, which a backup never holds";
    case 'K': return "a long link name, which only a link has and a backup never holds";
    case 'x':
    case 'g': return "an extended header, a form the backup never has";
    default: return "a record of a kind the backup never has";
  }
}

// The refusal of a record's kind, its type and, for a hard link, its target in the detail.
void RefuseKind(MemberRefusal& refusal, const unsigned char (&header)[kBlock], const char* name) {
  Refuse(refusal, KindFault(static_cast<char>(header[156])), name);
  if (header[156] == '1') {
    // The three bytes are copied without a NUL, which TakeField adds after the target; the detail
    // must have room for 104 bytes.
    std::memcpy(refusal.detail, "to ", 3);
    TakeField(header + 157, 100, refusal.detail + 3);
  } else if (std::strchr("23456Kxg", header[156]) == nullptr) {
    std::snprintf(refusal.detail, sizeof refusal.detail, "type %c",
                  header[156] >= 0x21 && header[156] < 0x7F ? header[156] : '?');
  }
}

// "/" + a path relative to a backup directory, cut to the room a path has.
void FromTheRoot(const char* path, char (&into)[kResolvedPathRoom]) {
  into[0] = '/';
  std::size_t length = std::strlen(path);
  // Two bytes are held back, for the leading slash and the NUL.
  if (length > sizeof into - 2) length = sizeof into - 2;
  std::memcpy(into + 1, path, length);
  into[length + 1] = '\0';
}

struct DirectoryListing {
  MemberTable* table = nullptr;
  MemberRefusal* refusal = nullptr;
  // Set when the callback has already written a refusal, so that ReadDirectoryMembers does not
  // replace it with the listing's own error.
  bool refused = false;
};

bool ListDirectoryEntry(void* context, const char* path, TreeEntryKind kind, std::int64_t size) {
  auto& listing = *static_cast<DirectoryListing*>(context);
  // Directories are passed over, not refused, so an empty one leaves no trace in the list.
  if (kind == TreeEntryKind::kDirectory) return true;
  FromTheRoot(path, member_name);
  if (kind != TreeEntryKind::kRegular) {
    Refuse(*listing.refusal,
           kind == TreeEntryKind::kLink ? "a symbolic link, which a backup never holds"
                                        : "not a regular file, which a backup never holds",
           member_name);
    listing.refused = true;
    return false;
  }
  if (!AddMember(*listing.table, member_name, size, *listing.refusal)) {
    listing.refused = true;
    return false;
  }
  return true;
}

}  // namespace

bool MakeMemberTable(const char* directory, MemberTable& table, MemberRefusal& refusal) {
  // Whatever the table held is dropped without being closed, so an earlier table must go through
  // CloseMemberTable first.
  table = {};
  const struct {
    ScratchFile* file;
    const char* name;
  } kFiles[] = {{&table.records, "members"}, {&table.names, "names"}, {&table.index, "index"}};
  for (const auto& made : kFiles) {
    char path[kResolvedPathRoom];
    std::snprintf(path, sizeof path, "%s/%s", directory, made.name);
    if (!Kept(refusal, CreateScratch(path, *made.file))) return false;
  }
  return true;
}

// Each turn of the loop reads the header at `at` and moves `at` past the record's data, rounded up
// to whole blocks. A first block of zeros ends the list. A failure may leave members already added
// but no index, so the table is ready for look-ups only when this returns true.
bool ReadArchiveMembers(const ScratchFile& tar, MemberTable& table, MemberRefusal& refusal) {
  std::int64_t tar_size = 0;
  if (!Kept(refusal, ScratchSize(tar, tar_size))) return false;
  unsigned char header[kBlock];
  bool long_name_pending = false;
  std::int64_t at = 0;
  for (;;) {
    if (at + kBlock > tar_size) {
      Refuse(refusal, "the archive ends before its end records", nullptr);
      return false;
    }
    if (const IoError error = ReadScratchAt(tar, header, kBlock, at); error != kIoNone) {
      Refuse(refusal, "the archive cannot be read", nullptr, error);
      return false;
    }
    // This has to come before the checksum test, which a block of zeros would fail.
    if (AllZero(header, kBlock)) break;
    // Taken before the header is known to be sound, so that a refusal can name the record.
    TakeField(header, 100, member_name);
    if (!ChecksumHolds(header)) {
      Refuse(refusal, "a record whose checksum does not hold: a damaged archive", member_name);
      return false;
    }
    const bool gnu = std::memcmp(header + 257, "ustar  ", 8) == 0;
    // The literal is in two parts because "\000" would be read as one octal escape, a single NUL,
    // and not as a NUL followed by two digits.
    const bool posix = std::memcmp(header + 257,
                                   "ustar\0"
                                   "00",
                                   8) == 0;
    if (!gnu && !posix) {
      Refuse(refusal, "a record of an old tar form, which the backup never has", member_name);
      return false;
    }
    std::int64_t size = 0;
    if (!ReadNumber(header + 124, 12, size)) {
      Refuse(refusal, "a record whose size cannot be read: a damaged archive", member_name);
      return false;
    }
    const std::int64_t data = at + kBlock;
    // Rounded up by division, as adding 511 first could overflow for a huge size. A size of 1000
    // takes 2 blocks, so with a header at 0 the next one is at 1536.
    const std::int64_t blocks = size / kBlock + (size % kBlock != 0 ? 1 : 0);
    // The size is held against the whole archive first; this keeps the sum after it from
    // overflowing.
    if (size > tar_size || data + blocks * kBlock > tar_size) {
      Refuse(refusal, "the archive ends inside this member", member_name);
      return false;
    }
    at = data + blocks * kBlock;
    if (header[156] == 'L' && gnu) {
      // The name of the member that follows, NUL-ended, for one longer than a header holds.
      if (long_name_pending) {
        Refuse(refusal, "two long names for one member: a damaged archive", member_name);
        return false;
      }
      // The size counts the closing NUL, so a name that just fills the buffer is accepted, and a
      // size of 0 would leave no byte to end it with.
      if (size < 1 || size > static_cast<std::int64_t>(sizeof long_name)) {
        Refuse(refusal, "a long name longer than any path", member_name);
        return false;
      }
      if (const IoError error = ReadScratchAt(tar, long_name, static_cast<std::size_t>(size), data);
          error != kIoNone) {
        Refuse(refusal, "the archive cannot be read", nullptr, error);
        return false;
      }
      long_name[size - 1] = '\0';
      long_name_pending = true;
      continue;
    }
    if (long_name_pending) {
      // The long name replaces the header's own, which holds at most 100 bytes.
      std::memcpy(member_name, long_name, std::strlen(long_name) + 1);
      long_name_pending = false;
    } else if (posix && header[345] != '\0') {
      // Only the POSIX form has a name prefix here; GNU headers use these bytes for other fields.
      // Prefix "srv/bbs" and name "a.dat" give "srv/bbs/a.dat".
      char prefix[160];
      TakeField(header + 345, 155, prefix);
      char name[104];
      TakeField(header, 100, name);
      std::snprintf(member_name, sizeof member_name, "%s/%s", prefix, name);
    }
    // The kind is judged only once the full name is known, so the refusal does not show a
    // shortened one.
    if (KindFault(static_cast<char>(header[156])) != nullptr) {
      RefuseKind(refusal, header, member_name);
      return false;
    }
    if (!AddMember(table, member_name, size, refusal)) return false;
  }
  if (long_name_pending) {
    Refuse(refusal, "a long name with no member after it: a damaged archive", long_name);
    return false;
  }
  // Past the end record nothing but zeros, the padding tar writes: a member hidden there would
  // be unpacked by a tar that reads past zero records, though never listed here.
  for (at += kBlock; at < tar_size; at += kBlock) {
    // The last piece may be shorter than a block. Only that many bytes are tested, as the rest of
    // the buffer still holds the piece before.
    const std::int64_t piece = tar_size - at < kBlock ? tar_size - at : kBlock;
    if (const IoError error = ReadScratchAt(tar, header, static_cast<std::size_t>(piece), at);
        error != kIoNone) {
      Refuse(refusal, "the archive cannot be read", nullptr, error);
      return false;
    }
    if (!AllZero(header, piece)) {
      Refuse(refusal, "records after the archive's end, which a backup never has", nullptr);
      return false;
    }
  }
  return IndexMembers(table, refusal);
}

bool ReadDirectoryMembers(int root, MemberTable& table, MemberRefusal& refusal) {
  DirectoryListing listing;
  listing.table = &table;
  listing.refusal = &refusal;
  char failed[kTreePathRoom];
  const IoError error = ListTree(root, ListDirectoryEntry, &listing, failed);
  // Looked at before `error`, so the reason given for the entry itself stands.
  if (listing.refused) return false;
  if (error != kIoNone) {
    FromTheRoot(failed, member_name);
    Refuse(refusal, "cannot be listed", failed[0] == '\0' ? nullptr : member_name, error);
    return false;
  }
  return IndexMembers(table, refusal);
}

// When the name cannot be read, member.path may already have been written to, so `member` is of
// use only after true.
bool ReadMember(const MemberTable& table, std::int64_t number, Member& member, IoError& error) {
  MemberRecord record;
  error = ReadMemberRecord(table, number, record);
  if (error == kIoNone) error = ReadName(table, record, member.path);
  if (error != kIoNone) return false;
  member.size = record.size;
  member.compared = record.compared != 0;
  return true;
}

// -1 stands both for a path that is not in the list and for a failed read; `error` tells them
// apart.
std::int64_t FindMember(const MemberTable& table, const char* path, IoError& error) {
  std::int64_t found = -1;
  // No index has been built, and Probe cannot work without slots.
  if (table.slots == 0) return -1;
  Probe(table, path, found, error);
  return error == kIoNone ? found : -1;
}

// Writes one byte in place and leaves the rest of the record alone: for member 2 that is byte 2 *
// 24 + 20 = 68. The table itself does not change, so a const one will do.
IoError MarkCompared(const MemberTable& table, std::int64_t number) {
  const std::uint8_t compared = 1;
  return WriteScratchAt(table.records, &compared, 1,
                        number * static_cast<std::int64_t>(sizeof(MemberRecord)) +
                            static_cast<std::int64_t>(offsetof(MemberRecord, compared)));
}

void CloseMemberTable(MemberTable& table) {
  CloseScratch(table.records);
  CloseScratch(table.names);
  CloseScratch(table.index);
  table = {};
}
