// libFuzzer target over the names the run builds from the BBS files.
//
// The input is cut into records the way the files hold them: its first 1860 bytes are the
// configuration record, each following 290 bytes a message base record (at least one; a short
// piece is padded with zero bytes, as is a short configuration record). Each record lives in a
// heap block of exactly its size, so any read past its end is an AddressSanitizer report.
//
// For every record the name the program builds is compared with a plain reference computed
// here on std::string; then the properties that matter are checked on their own: no name is
// longer than 255 characters, and a name shorter than that ends with its full suffix.
// A mismatch aborts, which libFuzzer reports as a crash.
//
// Then the records go to disk as a tarvix.dat and an mbases.dat, and the walk that
// tolvanex-list's preview takes runs over them (opening nothing for writing), with the
// preview's own lines written to /dev/null and a check of what the walk hands on: one visit per
// Squish record in order, each with the name built above, a NUL in a name always refused, and
// no file handed on open twice. Where the run would stop (a base list that is not there), the
// stop is caught here instead of ending the process.

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdata/base_list.h"
#include "bbsdata/base_record.h"
#include "bbsdata/config_record.h"
#include "bbsdata/squish_base_walk.h"
#include "list/list_preview.h"
#include "platform/counted_string.h"
#include "platform/record_file.h"
#include "platform/run_end.h"

namespace {

constexpr std::size_t kConfigSize = static_cast<std::size_t>(kConfigRecordSize);
constexpr std::size_t kBaseSize = static_cast<std::size_t>(kBaseRecordSize);
constexpr std::size_t kNameRoom = 255;
// The most base records taken from one input; enough to mix formats and lengths.
constexpr std::size_t kMostBases = 8;

[[noreturn]] void Fail(const char* what, std::string_view got, std::string_view expected) {
  std::fprintf(stderr, "%s\n  got      (%zu): ", what, got.size());
  for (const char c : got) std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n  expected (%zu): ", expected.size());
  for (const char c : expected) std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

void Require(bool holds, const char* what, std::string_view got) {
  if (!holds) Fail(what, got, {});
}

// A record of `size` bytes in a block of exactly that size: the fuzz bytes from `at`, zeros
// after the input's end.
std::unique_ptr<std::uint8_t[]> RecordFrom(const std::uint8_t* data, std::size_t size_of_data,
                                           std::size_t at, std::size_t size) {
  auto record = std::make_unique<std::uint8_t[]>(size);  // zero-filled
  if (at < size_of_data) {
    const std::size_t taken = size_of_data - at < size ? size_of_data - at : size;
    std::memcpy(record.get(), data + at, taken);
  }
  return record;
}

// The reference: a counted string's characters at `offset`, as many as the length byte says
// but never past the record's end.
std::string ReferenceCounted(const std::uint8_t* record, std::size_t size, std::size_t offset) {
  if (offset >= size) return {};
  std::string text;
  const std::size_t length = record[offset];
  for (std::size_t i = offset + 1; i < size && i <= offset + length; ++i) {
    text.push_back(static_cast<char>(record[i]));
  }
  return text;
}

std::string CutToRoom(std::string text) {
  if (text.size() > kNameRoom) text.resize(kNameRoom);
  return text;
}

// Length at most 255, and the whole suffix present whenever the name is not cut at 255.
void CheckNameShape(std::string_view name, std::string_view suffix, const char* what) {
  Require(name.size() <= kNameRoom, what, name);
  if (name.size() < kNameRoom) {
    Require(name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix,
            what, name);
  }
}

void CheckConfigRecord(const std::uint8_t* data, std::size_t size) {
  const auto block = RecordFrom(data, size, 0, kConfigSize);
  const auto& record = *reinterpret_cast<const std::uint8_t(*)[kConfigRecordSize]>(block.get());

  const CountedString name = BaseListNameOf(record);
  const std::string expected =
      CutToRoom(ReferenceCounted(block.get(), kConfigSize, kDataPathOffset) + "mbases.dat");
  if (TextOf(name) != expected) Fail("base list name differs", TextOf(name), expected);
  CheckNameShape(TextOf(name), "mbases.dat", "base list name too long or cut short");
}

void CheckBaseRecord(const std::uint8_t* data, std::size_t size, std::size_t at) {
  const auto block = RecordFrom(data, size, at, kBaseSize);
  const std::uint8_t* bytes = block.get();
  const auto& record = *reinterpret_cast<const std::uint8_t(*)[kBaseRecordSize]>(bytes);

  const bool squish = IsSquishBase(record);
  if (squish != (bytes[kBaseFormatOffset] != 0)) {
    Fail("Squish test differs", squish ? "1" : "0", squish ? "0" : "1");
  }

  const CountedString name = LastReadNameOf(record);
  const std::string expected = CutToRoom(ReferenceCounted(bytes, kBaseSize, kBasePathOffset) +
                                         ReferenceCounted(bytes, kBaseSize, kBaseFileNameOffset) +
                                         ".sql");
  if (TextOf(name) != expected) Fail("last-read name differs", TextOf(name), expected);
  CheckNameShape(TextOf(name), ".sql", "last-read name too long or cut short");

  // The building blocks on their own, at offsets the records never use: anywhere in the
  // record, its last byte, and past its end (bytes 0-1 pick the offset, up to 511).
  const std::size_t offset = (bytes[0] | static_cast<std::size_t>(bytes[1]) << 8) % 512;
  const CountedString piece = CountedFromRecord(bytes, kBaseSize, offset);
  const std::string expected_piece = ReferenceCounted(bytes, kBaseSize, offset);
  if (TextOf(piece) != expected_piece) Fail("counted string differs", TextOf(piece), expected_piece);

  // Appending to a string that is already long: what fits is kept, the rest is cut.
  CountedString joined = piece;
  AppendCounted(joined, CountedFromRecord(bytes, kBaseSize, bytes[2]));
  AppendText(joined, std::string_view(reinterpret_cast<const char*>(bytes + 3), bytes[3] % 64));
  const std::string expected_joined =
      CutToRoom(expected_piece + ReferenceCounted(bytes, kBaseSize, bytes[2]) +
                std::string(reinterpret_cast<const char*>(bytes + 3), bytes[3] % 64));
  if (TextOf(joined) != expected_joined) {
    Fail("appended string differs", TextOf(joined), expected_joined);
  }
}

// --- The describing walk -----------------------------------------------------------------

struct WalkCheck {
  std::vector<std::string> expected_names;  // of the Squish records, in order
  std::vector<std::int64_t> expected_records;
  std::size_t visits = 0;
  std::vector<FileIdentity> handed_on;
  PreviewCounts counts;
};

std::jmp_buf stopped;

void StopCaught(IoError, const CountedString&) { std::longjmp(stopped, 1); }
void UnopenableCaught(void*, const char*, const CountedString&, IoError, OpenRefusal) {
  std::longjmp(stopped, 1);
}
// A name that reaches one of the BBS's own files stops the walk as a run stops there.
void BbsFileCaught(void*, const LastReadVisit&, const char*, const CountedString&) {
  std::longjmp(stopped, 1);
}
void ListOpened(void* context, RecordFile& list) {
  PreviewBaseList(&static_cast<WalkCheck*>(context)->counts, list);
}

void CheckVisit(void* context, const LastReadVisit& visit) {
  auto& check = *static_cast<WalkCheck*>(context);
  const std::string_view name = TextOf(*visit.name);
  Require(check.visits < check.expected_names.size(), "a visit beyond the Squish records", name);
  if (name != check.expected_names[check.visits]) {
    Fail("visited name differs", name, check.expected_names[check.visits]);
  }
  Require(visit.record == check.expected_records[check.visits], "visit of the wrong record", name);
  ++check.visits;
  const bool has_nul = name.find('\0') != std::string_view::npos;
  Require(!has_nul || visit.refusal == OpenRefusal::kNulInName, "a NUL in a name not refused",
          name);
  Require(visit.earlier_record < visit.record, "passed over for a later record", name);
  if (visit.file != nullptr) {
    const FileIdentity identity = IdentityOf(*visit.file);
    for (const FileIdentity& earlier : check.handed_on) {
      Require(!(earlier == identity), "one file handed on twice", name);
    }
    check.handed_on.push_back(identity);
    Require(visit.file->is_open && visit.refusal == OpenRefusal::kNone, "handed on unopened",
            name);
  }
  PreviewLastReadFile(&check.counts, visit);
}

void WriteWhole(const char* name, const std::uint8_t* bytes, std::size_t size) {
  const int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0 || write(descriptor, bytes, size) != static_cast<ssize_t>(size)) {
    std::perror(name);
    std::abort();
  }
  close(descriptor);
}

// A directory of the fuzzer's own to walk in, and the preview's lines out of the way.
void PrepareWalks() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  char directory[] = "/tmp/tolvanex-fuzz-XXXXXX";
  if (mkdtemp(directory) == nullptr || chdir(directory) != 0) std::abort();
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, 1) < 0) std::abort();
  close(null);
  ReportErrorStopsWith(StopCaught);
}

void CheckDescribingWalk(const std::uint8_t* data, std::size_t size, std::size_t bases) {
  PrepareWalks();
  auto config = RecordFrom(data, size, 0, kConfigSize);
  // Mostly a data path of the working directory, so the walk finds the list; else the
  // input's own, which mostly leads nowhere.
  if (config[kDataPathOffset] % 4 != 0) config[kDataPathOffset] = 0;
  WriteWhole("tarvix.dat", config.get(), kConfigSize);
  std::vector<std::uint8_t> list;
  WalkCheck check;
  for (std::size_t b = 0; b < bases; ++b) {
    const auto record = RecordFrom(data, size, kConfigSize + b * kBaseSize, kBaseSize);
    list.insert(list.end(), record.get(), record.get() + kBaseSize);
    const auto& fields = *reinterpret_cast<const std::uint8_t(*)[kBaseRecordSize]>(record.get());
    if (!IsSquishBase(fields)) continue;
    check.expected_names.emplace_back(TextOf(LastReadNameOf(fields)));
    check.expected_records.push_back(static_cast<std::int64_t>(b + 1));
  }
  WriteWhole("mbases.dat", list.data(), list.size());

  SquishBaseWalk walk;
  walk.mode = WalkMode::kLook;
  walk.context = &check;
  walk.bbs_file_unopenable = UnopenableCaught;
  walk.bbs_file_reached = BbsFileCaught;
  walk.list_opened = ListOpened;
  walk.last_read_file = CheckVisit;
  // The walk's files stay open when a stop is caught: they take the lowest free numbers.
  const int lowest_free = dup(0);
  close(lowest_free);
  if (setjmp(stopped) == 0) {
    WalkBaseList(ReadBaseListName(walk), walk);
    Require(check.visits == check.expected_names.size(), "a Squish record not visited", "");
  }
  for (int descriptor = lowest_free; descriptor < lowest_free + 4; ++descriptor) {
    close(descriptor);
  }
  TakeIoError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckConfigRecord(data, size);
  std::size_t at = kConfigSize;
  std::size_t bases = 0;
  do {
    CheckBaseRecord(data, size, at);
    at += kBaseSize;
    ++bases;
  } while (at < size && bases < kMostBases);
  CheckDescribingWalk(data, size, bases);
  return 0;
}
