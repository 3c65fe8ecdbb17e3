#include "list/check_state.h"

#include <cstring>

#include "lastread/last_read_repair.h"
#include "platform/read_only_file.h"

namespace {

constexpr std::int64_t kEntry = kLastReadEntrySize;
constexpr std::int64_t kPieceEntries = 16384;  // 64 KiB of each file at a time

// One piece of each file; outside the functions, as they are too large for the stack.
std::uint8_t now_piece[kPieceEntries * kEntry];
std::uint8_t saved_piece[kPieceEntries * kEntry];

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

// The entries of a file taken from the last toward the first, a piece at a time, in runs of
// one value.
struct EntriesFromTheEnd {
  const CheckedBytes* file = nullptr;
  std::uint8_t* piece = nullptr;
  std::int64_t piece_first = 0;  // the entry piece[0] holds; the slot count while none is read
  std::int64_t next = 0;         // the next entry to take; below `first` when all are taken
  std::int64_t first = 0;        // the first slot taken
  bool failed = false;
};

EntriesFromTheEnd FromTheEnd(const CheckedBytes& file, std::uint8_t* piece, std::int64_t slots,
                             std::int64_t first = 0) {
  EntriesFromTheEnd entries;
  entries.file = &file;
  entries.piece = piece;
  entries.piece_first = slots;
  entries.next = slots - 1;
  entries.first = first;
  return entries;
}

// The entry `entries.next`, from the piece that ends with it when it is not loaded yet.
const std::uint8_t* NextEntry(EntriesFromTheEnd& entries, void (*between_pieces)()) {
  const std::int64_t at = entries.next;
  if (at < entries.piece_first) {
    const std::int64_t first = at + 1 > kPieceEntries ? at + 1 - kPieceEntries : 0;
    const auto bytes = static_cast<std::size_t>((at + 1 - first) * kEntry);
    if (!ReadBytesAt(entries.file->descriptor, entries.piece, bytes, first * kEntry,
                     *entries.file->name)) {
      entries.failed = true;
      return nullptr;
    }
    if (between_pieces != nullptr) between_pieces();
    entries.piece_first = first;
  }
  return entries.piece + (at - entries.piece_first) * kEntry;
}

struct Run {
  std::uint8_t value[kEntry] = {};
  std::int64_t length = 0;
};

// The next run of equal entries toward the start of the file; false when none is left or a
// read failed.
bool NextRun(EntriesFromTheEnd& entries, Run& run, void (*between_pieces)()) {
  if (entries.next < entries.first || entries.failed) return false;
  const std::uint8_t* entry = NextEntry(entries, between_pieces);
  if (entry == nullptr) return false;
  std::memcpy(run.value, entry, kEntry);
  run.length = 0;
  do {
    ++run.length;
    --entries.next;
    if (entries.next < entries.first) break;
    entry = NextEntry(entries, between_pieces);
    if (entry == nullptr) return false;
  } while (std::memcmp(entry, run.value, kEntry) == 0);
  return true;
}

// Whether some mix of runs makes the `now_slots` entries of `now` out of the `saved_slots` of
// `saved`: the saved entries from some slot on through the last, each one or more times. Run
// for run from the ends, each of `now` holds the value of its saved run and is no shorter,
// but for the first of `now`, which may have begun inside its saved run. From `now_first` on,
// the slots of `now` before it left out: what runs left in the slots from there to the end.
bool MadeByRuns(const CheckedBytes& now, std::int64_t now_slots, const CheckedBytes& saved,
                std::int64_t saved_slots, void (*between_pieces)(), std::int64_t now_first = 0) {
  EntriesFromTheEnd now_entries = FromTheEnd(now, now_piece, now_slots, now_first);
  EntriesFromTheEnd saved_entries = FromTheEnd(saved, saved_piece, saved_slots);
  Run now_run;
  Run saved_run;
  while (NextRun(now_entries, now_run, between_pieces)) {
    if (!NextRun(saved_entries, saved_run, between_pieces)) return false;
    if (std::memcmp(now_run.value, saved_run.value, kEntry) != 0) return false;
    if (now_entries.next < now_entries.first) return true;
    if (now_run.length < saved_run.length) return false;
  }
  return false;
}

}  // namespace

CheckFinding FindState(const CheckedBytes& now, const CheckedBytes& saved,
                       void (*between_pieces)()) {
  CheckFinding finding;
  const std::int64_t slots = saved.size / kEntry;
  const std::int64_t now_slots = now.size / kEntry;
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
    // further on. The fewest moves that fit: one past the last slot that still differs. The
    // last slot never differs after any run.
    const std::int64_t moved = in_place.last + 1;
    if (slots < 2 || moved > slots - 1) return finding;
    const Differences moved_part = CompareEntries(now, 0, saved, 1, moved, between_pieces);
    if (moved_part.failed) return finding;
    if (moved_part.first < 0) {
      finding.state = CheckState::kInterrupted;
      finding.moved = moved;
      finding.moves = slots - 1;
      return finding;
    }
  } else {
    // Each whole run drops the first slot, until one is left; the first takes any trailing
    // piece with it.
    if (slots < 2 || now.size % kEntry != 0) return finding;
    if (now_slots < 1 || now_slots >= slots) return finding;
    const std::int64_t runs = slots - now_slots;
    const Differences shifted = CompareEntries(now, 0, saved, runs, now_slots, between_pieces);
    if (shifted.failed) return finding;
    if (shifted.first < 0) {
      finding.state = runs == 1 ? CheckState::kRepairedOnce : CheckState::kShifted;
      finding.runs = runs;
      return finding;
    }
  }
  if (MadeByRuns(now, now_slots, saved, slots, between_pieces)) {
    finding.state = CheckState::kSeveralRuns;
  }
  return finding;
}

bool PartlyPutBack(const CheckedBytes& now, const CheckedBytes& saved, void (*between_pieces)()) {
  const std::int64_t slots = saved.size / kEntry;
  const std::int64_t now_slots = now.size / kEntry;
  // A run leaves a file of fewer than two slots as it is, and never makes one longer.
  if (slots < 2 || now_slots < 1 || now.size > saved.size) return false;
  bool failed = false;
  if (now.size == saved.size) {
    if (!SamePiece(now, saved, failed)) return false;
  } else if (now.size % kEntry != 0) {
    return false;  // a whole run took the trailing piece; the restore writes it last
  }
  const Differences from_start = CompareEntries(now, 0, saved, 0, now_slots, between_pieces);
  if (from_start.failed) return false;
  // The saved bytes up to here, with the rest not yet written: a file that the runs had left
  // shorter, being made whole again.
  if (from_start.first < 0) return now.size < saved.size;
  // A file of every slot but without its trailing piece: no run leaves that.
  if (now.size != saved.size && now_slots >= slots) return false;
  return MadeByRuns(now, now_slots, saved, slots, between_pieces, from_start.first);
}

CheckFinding FindStateOrPartlyPutBack(const CheckedBytes& now, const CheckedBytes& saved,
                                      void (*between_pieces)()) {
  CheckFinding finding = FindState(now, saved, between_pieces);
  // After a failed read the pending error stands whatever the second look finds: the caller
  // takes the file as unread.
  if (finding.state == CheckState::kChangedOtherwise && PartlyPutBack(now, saved, between_pieces)) {
    finding.state = CheckState::kPartlyPutBack;
  }
  return finding;
}
