// The member list of a backup, read before anything of it is unpacked or compared: each member
// must be a regular file saved under a plain absolute path ("/bbs/msgs/a.sql"), and no name
// may come twice. An archive's list is read from its tar headers, 512-byte records whose
// checksums must hold; a GNU long-name record names the member after it, and every other kind
// of record (a link, a directory, a device, a pax header ...) is a form the backup never has.
// A backup directory's members are the regular files beneath it, named "/" + their path there.
//
// The list is kept in files of the program's private directory, not in memory: fixed-size
// records in the archive's order, the names beside them, and an index by name.
#pragma once

#include <cstdint>

#include "platform/resolved_path.h"
#include "platform/scratch_file.h"

struct MemberTable {
  ScratchFile records;
  ScratchFile names;
  ScratchFile index;  // open addressing over the names: slots of a member number + 1, or 0
  std::int64_t count = 0;
  std::int64_t names_end = 0;
  std::int64_t slots = 0;
};

// Why a member list was refused: `why` in words, the member it names (empty for the archive
// as a whole), and the error where a read or a write of the program's own files failed.
struct MemberRefusal {
  const char* why = nullptr;
  char member[kResolvedPathRoom] = {};
  char detail[kResolvedPathRoom] = {};  // a hard link's target, or a record's type
  IoError error = kIoNone;
};

// Makes the table's files in `directory` (a private directory); false with the refusal set.
bool MakeMemberTable(const char* directory, MemberTable& table, MemberRefusal& refusal);

// Reads the member list of the uncompressed tar archive `tar`, and indexes it. False with the
// refusal set at the first member that is refused, or at a record that is no tar record.
bool ReadArchiveMembers(const ScratchFile& tar, MemberTable& table, MemberRefusal& refusal);

// The same for the backup directory open as `root`.
bool ReadDirectoryMembers(int root, MemberTable& table, MemberRefusal& refusal);

// Member `number` (from 0): its path and saved size; false with `error` when its record
// cannot be read.
struct Member {
  char path[kResolvedPathRoom] = {};
  std::int64_t size = 0;
  bool compared = false;
};
bool ReadMember(const MemberTable& table, std::int64_t number, Member& member, IoError& error);

// The member saved under `path`: its number, or -1 when none is (or `error` when the table
// cannot be read).
std::int64_t FindMember(const MemberTable& table, const char* path, IoError& error);

// Notes member `number` as compared with its live file.
IoError MarkCompared(const MemberTable& table, std::int64_t number);

void CloseMemberTable(MemberTable& table);
