// The last-read files a run has dealt with, by identity, so that no file is shifted twice in
// one run however many base records reach it (the same name twice, a symbolic or hard link,
// two spellings of one path).
//
// A hash table over (device, inode), open addressing with linear probing, kept at most half
// full, so that a look-up meets a few slots whatever the number of bases. Its memory comes
// from the C library's allocator: the walk makes room for one file per base record before the
// first last-read file is opened, so a base list too long for the memory at hand ends the run
// before anything has changed, and grows it only should the list grow during the run. A file
// is never shifted twice, and a run never goes on without room to tell a file from the earlier
// ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/record_file.h"

struct RepairedFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The base record (from 1) that reached it first; 0: a free slot; below 0: a BBS file.
  std::int64_t record = 0;
};

// The BBS's own files, noted before the walk under records that no base has, so that a
// last-read name that reaches one (a link, another spelling) is known for what it is: a run
// never writes them.
inline constexpr std::int64_t kConfigurationMark = -1;  // tarvix.dat
inline constexpr std::int64_t kBaseListMark = -2;

struct RepairedFiles {
  RepairedFile* slots = nullptr;
  std::size_t slot_count = 0;  // a power of two, or 0 before room was first made
  std::size_t count = 0;       // slots in use
};

// The most files one table can tell apart where a size_t counts up to `size_max`: the bytes of
// its slots, twice as many, must be counted in a size_t.
constexpr std::int64_t MostFilesToldWith(std::uint64_t size_max) {
  std::uint64_t slots = 1;
  while (slots <= size_max / sizeof(RepairedFile) / 2) slots *= 2;
  const std::uint64_t files = slots / 2;
  return files > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                       : static_cast<std::int64_t>(files);
}

// Beyond any base list on a 64-bit system; 67,108,864 on a 32-bit one.
inline constexpr std::int64_t kMostFilesTold = MostFilesToldWith(SIZE_MAX);

// The room made before the walk beyond one file per base record: for the identities noted
// besides one a record (the one more that the ask before each visit counts), with room to
// spare, so that the longest list a run takes stays where the documents say when they grow.
inline constexpr std::int64_t kRoomBeyondBaseRecords = 64;

// The most base records a run makes room for: beyond any base list on a 64-bit system;
// 67,108,800 on a 32-bit one, the number that error 215's words, the README and the man page
// give.
inline constexpr std::int64_t kMostBaseRecords = kMostFilesTold - kRoomBeyondBaseRecords;

enum class RoomForFiles : std::uint8_t {
  kMade,
  kBeyondBound,  // more than kMostFilesTold files, kMostBaseRecords base records
  kOutOfMemory,  // the allocator refused; the table is as it was
};

// Makes room for `files` files in all, those noted already among them.
RoomForFiles MakeRoomFor(RepairedFiles& done, std::int64_t files);

// Makes the room a walk of `records` base records asks before it starts: one file per record,
// and kRoomBeyondBaseRecords more (the two BBS files among them).
RoomForFiles MakeRoomForBaseList(RepairedFiles& done, std::int64_t records);

// The record that reached this file first (or a BBS file's mark), or 0 when none has.
std::int64_t EarlierRecordOf(const RepairedFiles& done, const FileIdentity& file);

// Notes the file as dealt with by `record` (1 or more, or a BBS file's mark); one noted already
// keeps its first record. False when no room was made for it.
bool NoteRepaired(RepairedFiles& done, const FileIdentity& file, std::int64_t record);

// Gives the table's memory back; the table is empty afterwards.
void ForgetRepairedFiles(RepairedFiles& done);
