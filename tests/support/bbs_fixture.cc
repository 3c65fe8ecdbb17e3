/*
 * Builds the BBS's files byte by byte in memory, puts them on disk and reads them back for
 * comparison. ConfigRecord and BaseRecord start from zero-filled records and set their fields at
 * fixed offsets; WriteConfig and WriteBaseList pass the finished bytes to WriteFileBytes, and
 * ReadEntries goes the other way through ReadFileBytes. TempDirectory owns its directory, and the
 * paths given out by Beside, until its destructor runs.
 */
#include "support/bbs_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tolvanex_test {

namespace {

constexpr std::size_t kConfigRecordSize = 1860;
constexpr std::size_t kDataPathOffset = 84;
constexpr std::size_t kBaseRecordSize = 290;
constexpr std::size_t kBaseFileNameOffset = 56;
constexpr std::size_t kBasePathOffset = 66;
constexpr std::size_t kBaseFormatOffset = 107;

// The length byte and the text are independent: a length of 20 over a 5-character text makes a
// reader run on into the bytes behind it. The offset must lie inside the record, or the unsigned
// room wraps round; for the path at 66 of 290 bytes the room is 223.
void PutCounted(Bytes& record, std::size_t offset, std::uint8_t length, std::string_view text) {
  record[offset] = length;
  const std::size_t room = record.size() - offset - 1;
  const std::size_t taken = std::min(room, text.size());
  std::copy_n(text.begin(), taken, record.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

}  // namespace

TempDirectory::TempDirectory() {
  char pattern[] = "/tmp/tolvanex-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    // path_ stays empty here, which the destructor takes as nothing to remove.
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  if (path_.empty()) return;
  namespace fs = std::filesystem;
  std::error_code error;
  for (const std::string& file : beside_) fs::remove(file, error);
  // A test may have taken the owner's rights away to make a file unwritable.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  // The body runs before the iterator steps into the directory it stands on, so the rights given
  // there let the increment open it. Only directories need them: unlinking a file takes write
  // permission on its directory, not on the file.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(path_, error);
  if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
}

std::string TempDirectory::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string TempDirectory::Beside(std::string_view suffix) const {
  // Noted before the file exists; removing a path that was never created is no error.
  beside_.push_back(path_ + std::string(suffix));
  return beside_.back();
}

bool TempDirectory::WriteFile(std::string_view name, std::string_view bytes) const {
  std::ofstream file(File(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush brings out a write error while it can still be returned; a failed open shows here
  // too.
  return static_cast<bool>(file.flush());
}

Bytes ConfigRecord(std::string_view data_path) {
  Bytes record(kConfigRecordSize, 0);
  // The cast keeps the size modulo 256: a path of 260 characters is written whole but counted as
  // 4.
  PutCounted(record, kDataPathOffset, static_cast<std::uint8_t>(data_path.size()), data_path);
  return record;
}

void WriteConfig(const std::string& file, std::string_view data_path) {
  WriteFileBytes(file, ConfigRecord(data_path));
}

Bytes BaseRecord(const BaseSpec& base) {
  Bytes record(kBaseRecordSize, 0);
  // BasePath first: a BaseFileName that runs past its room overwrites it, as it would in a
  // record whose lengths overlap the next field.
  PutCounted(record, kBasePathOffset,
             base.path_length.value_or(static_cast<std::uint8_t>(base.path.size())), base.path);
  PutCounted(record, kBaseFileNameOffset,
             base.file_name_length.value_or(static_cast<std::uint8_t>(base.file_name.size())),
             base.file_name);
  // Set last, since a path of more than 40 characters (67 to 106) or a long file name runs over
  // offset 107.
  record[kBaseFormatOffset] = base.format;
  return record;
}

void WriteBaseList(const std::string& file, const std::vector<BaseSpec>& bases,
                   const Bytes& stray) {
  Bytes list;
  for (const BaseSpec& base : bases) {
    const Bytes record = BaseRecord(base);
    list.insert(list.end(), record.begin(), record.end());
  }
  list.insert(list.end(), stray.begin(), stray.end());
  WriteFileBytes(file, list);
}

Bytes EntryBytes(std::initializer_list<std::string_view> entries) {
  Bytes bytes;
  for (const std::string_view entry : entries) {
    // The check does not end the loop: an entry of another size is still added and shifts those
    // after it.
    EXPECT_EQ(entry.size(), 4u) << "a last-read entry is 4 bytes: \"" << entry << "\"";
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

Bytes EntryBytes(const std::vector<std::uint32_t>& values) {
  Bytes bytes;
  bytes.reserve(values.size() * 4);
  for (const std::uint32_t value : values) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return bytes;
}

std::vector<std::string> ReadEntries(const std::string& file) {
  const Bytes bytes = ReadFileBytes(file);
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    const std::size_t size = std::min<std::size_t>(4, bytes.size() - at);
    entries.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), size);
  }
  return entries;
}

void WriteFileBytes(const std::string& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so the test below also sees a late write error.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << file;
}

Bytes ReadFileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return "equal";
  // When one is a prefix of the other, the count stops at the shorter size: 8 and 12 bytes that
  // agree so far give byte 8, entry 2.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(at) + " (entry " +
         std::to_string(at / 4) + ")";
}

}  // namespace tolvanex_test
