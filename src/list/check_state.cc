#include "list/check_state.h"

#include <cstring>

#include "lastread/last_read_repair.h"
#include "platform/read_only_file.h"

namespace {

constexpr std::int64_t kEntry = kLastReadEntrySize;
constexpr std::int64_t kPieceEntries = 16384;  // 64 KiB of each file at a time

// The first and the last entry in which `count` entries of `now` from entry `now_from` differ
// from those of `saved` from entry `saved_from`; -1 for both when none differs.
struct Differences {
  std::int64_t first = -1;
  std::int64_t last = -1;
  bool failed = false;
};

Differences CompareEntries(const CheckedBytes& now, std::int64_t now_from,
                           const CheckedBytes& saved, std::int64_t saved_from, std::int64_t count,
                           void (*between_pieces)()) {
  static std::uint8_t now_piece[kPieceEntries * kEntry];
  static std::uint8_t saved_piece[kPieceEntries * kEntry];
  Differences found;
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t entries = count - done < kPieceEntries ? count - done : kPieceEntries;
    const auto bytes = static_cast<std::size_t>(entries * kEntry);
    if (!ReadBytesAt(now.descriptor, now_piece, bytes, (now_from + done) * kEntry, *now.name) ||
        !ReadBytesAt(saved.descriptor, saved_piece, bytes, (saved_from + done) * kEntry,
                     *saved.name)) {
      found.failed = true;
      return found;
    }
    if (between_pieces != nullptr) between_pieces();
    for (std::int64_t i = 0; i < entries; ++i) {
      if (std::memcmp(now_piece + i * kEntry, saved_piece + i * kEntry, kEntry) == 0) continue;
      if (found.first < 0) found.first = done + i;
      found.last = done + i;
    }
    done += entries;
  }
  return found;
}

// The trailing piece of two files of one size: the same bytes?
bool SamePiece(const CheckedBytes& now, const CheckedBytes& saved, bool& failed) {
  const std::int64_t piece = saved.size % kEntry;
  if (piece == 0) return true;
  std::uint8_t now_bytes[kEntry];
  std::uint8_t saved_bytes[kEntry];
  const std::int64_t at = saved.size - piece;
  const auto size = static_cast<std::size_t>(piece);
  if (!ReadBytesAt(now.descriptor, now_bytes, size, at, *now.name) ||
      !ReadBytesAt(saved.descriptor, saved_bytes, size, at, *saved.name)) {
    failed = true;
    return false;
  }
  return std::memcmp(now_bytes, saved_bytes, size) == 0;
}

}  // namespace

CheckFinding FindState(const CheckedBytes& now, const CheckedBytes& saved,
                       void (*between_pieces)()) {
  CheckFinding finding;
  const std::int64_t slots = saved.size / kEntry;
  if (now.size == saved.size) {
    bool failed = false;
    const bool same_piece = SamePiece(now, saved, failed);
    if (failed) return finding;
    const Differences in_place = CompareEntries(now, 0, saved, 0, slots, between_pieces);
    if (in_place.failed || !same_piece) return finding;
    if (in_place.first < 0) {
      finding.state = slots < 2 ? CheckState::kLeftAsItIs : CheckState::kAsInBackup;
      return finding;
    }
    // K moves leave slots K.. as they were and slots ..K-1 holding the entries one slot
    // further on. The fewest moves that fit: one past the last slot that still differs.
    const std::int64_t moved = in_place.last + 1;
    if (slots < 2 || moved > slots - 1) return finding;
    const Differences moved_part = CompareEntries(now, 0, saved, 1, moved, between_pieces);
    if (moved_part.failed || moved_part.first >= 0) return finding;
    finding.state = CheckState::kInterrupted;
    finding.moved = moved;
    finding.moves = slots - 1;
    return finding;
  }
  // Each run drops the first slot, until one is left; the cut takes any trailing piece.
  if (slots < 2 || now.size % kEntry != 0) return finding;
  const std::int64_t now_slots = now.size / kEntry;
  if (now_slots < 1 || now_slots >= slots) return finding;
  const std::int64_t runs = slots - now_slots;
  const Differences shifted = CompareEntries(now, 0, saved, runs, now_slots, between_pieces);
  if (shifted.failed || shifted.first >= 0) return finding;
  finding.state = runs == 1 ? CheckState::kRepairedOnce : CheckState::kShifted;
  finding.runs = runs;
  return finding;
}
