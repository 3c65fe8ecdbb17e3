// The last-read files a run has dealt with, by identity, so that no file is shifted twice in
// one run however many base records reach it (the same name twice, a symbolic or hard link,
// two spellings of one path).
//
// A fixed table, no heap: room for one file per base record of a base list of 65536 records,
// more message bases than a BBS keeps. A longer base list is refused before its first
// last-read file is opened (WalkBaseList), so the table is never full while a file that might
// be a repeat waits: a file is never shifted twice, and a run never stops half done for want
// of room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/record_file.h"

inline constexpr std::size_t kMostLastReadFiles = 65536;

struct RepairedFiles {
  std::size_t count = 0;
  FileIdentity files[kMostLastReadFiles];
  std::int64_t records[kMostLastReadFiles];  // the base record (from 1) that reached each first
};

// The record that reached this file first, or 0 when none has.
std::int64_t EarlierRecordOf(const RepairedFiles& done, const FileIdentity& file);

// Notes the file as dealt with by `record`; false when the table has no room left.
bool NoteRepaired(RepairedFiles& done, const FileIdentity& file, std::int64_t record);
