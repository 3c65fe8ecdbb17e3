#include "lastread/repaired_files.h"

#include <cstdlib>

// The error a longer base list ends the run with (io_error.cc), the README and the man page name
// the bound of a 32-bit system, whatever system this is built for.
static_assert(MostFilesToldWith(UINT32_MAX) == 67108864);
static_assert(MostFilesToldWith(UINT32_MAX) - kRoomBeyondBaseRecords == 67108800);
static_assert(sizeof(std::size_t) > 4 || kMostBaseRecords == 67108800);

namespace {

// Files on one device have nearby inode numbers, and the same inode number recurs on other
// devices: both halves of the identity are mixed into every bit (the finaliser of MurmurHash3),
// so that neither fills one stretch of the table.
std::uint64_t HashOf(std::uint64_t device, std::uint64_t inode) {
  std::uint64_t h = inode ^ (device * 0x9E3779B97F4A7C15u);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53u;
  h ^= h >> 33;
  return h;
}

// The slot that holds the file, or the free slot where it would go. The table is never full,
// so the probe ends.
std::size_t SlotOf(const RepairedFile* slots, std::size_t slot_count, std::uint64_t device,
                   std::uint64_t inode) {
  const std::size_t mask = slot_count - 1;
  std::size_t at = static_cast<std::size_t>(HashOf(device, inode)) & mask;
  while (slots[at].record != 0 && (slots[at].device != device || slots[at].inode != inode)) {
    at = (at + 1) & mask;
  }
  return at;
}

// The slots for `files` files: the least power of two that is at least twice as many, and
// never fewer than 16; 0 beyond kMostFilesTold.
std::size_t SlotsFor(std::int64_t files) {
  if (files > kMostFilesTold) return 0;
  std::size_t slots = 16;
  while (slots / 2 < static_cast<std::size_t>(files)) slots *= 2;
  return slots;
}

}  // namespace

RoomForFiles MakeRoomFor(RepairedFiles& done, std::int64_t files) {
  if (files <= static_cast<std::int64_t>(done.slot_count / 2)) return RoomForFiles::kMade;
  const std::size_t slot_count = SlotsFor(files);
  if (slot_count == 0) return RoomForFiles::kBeyondBound;
  // calloc checks the product itself; zero bytes are free slots.
  auto* slots = static_cast<RepairedFile*>(std::calloc(slot_count, sizeof(RepairedFile)));
  if (slots == nullptr) return RoomForFiles::kOutOfMemory;
  for (std::size_t i = 0; i < done.slot_count; ++i) {
    const RepairedFile& file = done.slots[i];
    if (file.record != 0) slots[SlotOf(slots, slot_count, file.device, file.inode)] = file;
  }
  std::free(done.slots);
  done.slots = slots;
  done.slot_count = slot_count;
  return RoomForFiles::kMade;
}

RoomForFiles MakeRoomForBaseList(RepairedFiles& done, std::int64_t records) {
  if (records > kMostBaseRecords) return RoomForFiles::kBeyondBound;
  return MakeRoomFor(done, records + kRoomBeyondBaseRecords);
}

std::int64_t EarlierRecordOf(const RepairedFiles& done, const FileIdentity& file) {
  if (done.slot_count == 0) return 0;
  return done.slots[SlotOf(done.slots, done.slot_count, file.device, file.inode)].record;
}

bool NoteRepaired(RepairedFiles& done, const FileIdentity& file, std::int64_t record) {
  if (done.slot_count == 0) return false;
  RepairedFile& slot = done.slots[SlotOf(done.slots, done.slot_count, file.device, file.inode)];
  if (slot.record != 0) return true;  // noted already: the first record stays
  if (done.count + 1 > done.slot_count / 2) return false;
  slot = {file.device, file.inode, record};
  ++done.count;
  return true;
}

void ForgetRepairedFiles(RepairedFiles& done) {
  std::free(done.slots);
  done = {};
}
