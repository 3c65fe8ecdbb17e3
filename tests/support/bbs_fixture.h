// A small Tarvix BBS on disk for tests: a fresh temporary directory, a "tarvix.dat", an
// "mbases.dat" and ".sql" last-read files, all built from readable values in the test itself.
//
//   TempDirectory bbs;
//   WriteConfig(bbs.File("tarvix.dat"), bbs.path() + "/");
//   WriteBaseList(bbs.File("mbases.dat"), {{"general", bbs.path() + "/", 1}});
//   WriteFileBytes(bbs.File("general.sql"), EntryBytes({"AAAA", "BBBB"}));
//   ... run ...
//   EXPECT_EQ(ReadEntries(bbs.File("general.sql")), (std::vector<std::string>{"BBBB"}));
//
// A refusal of the file system is reported as a failure of the running test; no helper throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvanex_test {

using Bytes = std::vector<std::uint8_t>;

// A directory made fresh under /tmp and removed with everything in it when the object goes,
// also after a test took the owner's rights away from a file or directory in it. Always /tmp,
// never $TMPDIR: every user may pass through /tmp, so a test can open the directory to the
// unprivileged user it runs the product as.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(std::string_view name) const;
  // Creates or replaces the file `name` in the directory with `bytes`; false on failure.
  bool WriteFile(std::string_view name, std::string_view bytes) const;
  // path() + suffix: a file beside the directory, out of the trees a test compares, removed
  // with the directory however the test ends.
  std::string Beside(std::string_view suffix) const;

 private:
  std::string path_;
  mutable std::vector<std::string> beside_;
};

// The configuration record: 1860 bytes, zero except DataPath (length byte at 84, characters
// from 85). `data_path` is taken as it is, no separator added.
Bytes ConfigRecord(std::string_view data_path);
void WriteConfig(const std::string& file, std::string_view data_path);

// One message base record (290 bytes). The length bytes are those of the strings unless
// given: a raw length lets a test say more than the string holds, so that the name runs on
// into the following bytes of the record.
struct BaseSpec {
  std::string file_name;  // BaseFileName, characters from offset 57
  std::string path;       // BasePath, characters from offset 67
  std::uint8_t format = 1;  // BaseFormat at 107; 0 = not Squish
  std::optional<std::uint8_t> file_name_length = std::nullopt;  // else file_name.size()
  std::optional<std::uint8_t> path_length = std::nullopt;       // else path.size()
};
// The characters are written from their field's first byte on, even past the field's room;
// a string that would leave the record is cut at its end.
Bytes BaseRecord(const BaseSpec& base);
// The records in order, then `stray` bytes that make no whole record.
void WriteBaseList(const std::string& file, const std::vector<BaseSpec>& bases,
                   const Bytes& stray = {});

// Last-read entries, 4 bytes each: as 4-character strings ("AAAA"), or as numbers stored
// little-endian (as the BBS keeps them; the repair never looks inside).
Bytes EntryBytes(std::initializer_list<std::string_view> entries);
Bytes EntryBytes(const std::vector<std::uint32_t>& values);
// A file read back cut into 4-byte strings; a trailing piece of 1-3 bytes is the last, shorter
// string. A missing file reads as no entries.
std::vector<std::string> ReadEntries(const std::string& file);

// Raw file contents. WriteFileBytes creates or replaces the file (mode 0644).
void WriteFileBytes(const std::string& file, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& file);
Bytes BytesOf(std::string_view text);

// "equal", or where two files' bytes first differ, in a short line even for a large file.
std::string FirstDifference(const Bytes& actual, const Bytes& expected);

}  // namespace tolvanex_test
