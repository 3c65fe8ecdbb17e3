// Writes a synthetic BBS for the benchmark, and beside it the last-read files as a correct
// repair must leave them.
//
//   make_bench_bbs BBS_DIR EXPECTED_DIR DATA_PATH BASE_PATH BASES ENTRIES [BIG_ENTRIES]
//
// BBS_DIR receives tarvix.dat, data/mbases.dat and msg/bNNNNNN.sql (BASES files of ENTRIES
// entries each, then, when BIG_ENTRIES is given and not 0, msg/big.sql of BIG_ENTRIES
// entries). EXPECTED_DIR receives each .sql file shifted down one entry and cut one entry
// shorter; given as "-", nothing is written there. DATA_PATH and BASE_PATH are written into the records as they are: they name where
// the BBS will be when the repair runs, which need not be BBS_DIR.
//
// Entry j of base b holds j * 2654435761 + (b + 1) * 40503 modulo 2^32: the multiplier is odd,
// so the entries of one file are all different, and every byte of them varies, so a shift by
// any number of bytes other than a whole entry shows.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kConfigRecordSize = 1860;
constexpr std::size_t kDataPathOffset = 84;
constexpr std::size_t kBaseRecordSize = 290;
constexpr std::size_t kBaseFileNameOffset = 56;
constexpr std::size_t kBaseFileNameRoom = 9;
constexpr std::size_t kBasePathOffset = 66;
constexpr std::size_t kBasePathRoom = 40;
constexpr std::size_t kBaseFormatOffset = 107;
constexpr std::size_t kEntrySize = 4;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "make_bench_bbs: %s\n", what.c_str());
  std::exit(1);
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    Fail("cannot create " + path + ": " + std::strerror(errno));
  }
}

void WriteFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot create " + path + ": " + std::strerror(errno));
  if (size != 0 && std::fwrite(bytes, 1, size, file) != size) Fail("cannot write " + path);
  if (std::fclose(file) != 0) Fail("cannot write " + path);
}

void PutCounted(std::vector<std::uint8_t>& record, std::size_t offset, std::size_t room,
                const std::string& text, const char* field) {
  if (text.size() > room) {
    Fail(std::string(field) + " \"" + text + "\" is longer than " + std::to_string(room));
  }
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::memcpy(record.data() + offset + 1, text.data(), text.size());
}

std::uint64_t Count(const char* text, const char* what) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') Fail(std::string("bad ") + what + ": " + text);
  return value;
}

// Writes the last-read file of base `index` to BBS_DIR and its repaired form to EXPECTED_DIR.
void WriteLastReadPair(const std::string& bbs_dir, const std::string& expected_dir,
                       const std::string& stem, std::uint32_t index, std::uint64_t entries) {
  std::vector<std::uint8_t> bytes(entries * kEntrySize);
  for (std::uint64_t j = 0; j < entries; ++j) {
    const std::uint32_t value = static_cast<std::uint32_t>(j) * 2654435761u + (index + 1) * 40503u;
    for (std::size_t k = 0; k < kEntrySize; ++k) {
      bytes[j * kEntrySize + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
  }
  WriteFile(bbs_dir + "/msg/" + stem + ".sql", bytes.data(), bytes.size());
  if (expected_dir == "-") return;
  if (entries >= 2) {
    WriteFile(expected_dir + "/" + stem + ".sql", bytes.data() + kEntrySize,
              bytes.size() - kEntrySize);
  } else {
    WriteFile(expected_dir + "/" + stem + ".sql", bytes.data(), bytes.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    Fail("usage: make_bench_bbs BBS_DIR EXPECTED_DIR DATA_PATH BASE_PATH BASES ENTRIES "
         "[BIG_ENTRIES]");
  }
  const std::string bbs_dir = argv[1];
  const std::string expected_dir = argv[2];
  const std::string data_path = argv[3];
  const std::string base_path = argv[4];
  const std::uint64_t bases = Count(argv[5], "BASES");
  const std::uint64_t entries = Count(argv[6], "ENTRIES");
  const std::uint64_t big_entries = argc == 8 ? Count(argv[7], "BIG_ENTRIES") : 0;
  if (bases > 1000000) Fail("at most 1000000 bases (their stems are bNNNNNN)");
  if (entries > 0xFFFFFFFFu || big_entries > 0xFFFFFFFFu) Fail("at most 2^32 - 1 entries");

  MakeDirectory(bbs_dir);
  MakeDirectory(bbs_dir + "/data");
  MakeDirectory(bbs_dir + "/msg");
  if (expected_dir != "-") MakeDirectory(expected_dir);

  std::vector<std::uint8_t> config(kConfigRecordSize, 0);
  PutCounted(config, kDataPathOffset, 255, data_path, "DataPath");
  WriteFile(bbs_dir + "/tarvix.dat", config.data(), config.size());

  std::vector<std::uint8_t> list;
  auto add_base = [&](const std::string& stem, std::uint32_t index, std::uint64_t count) {
    std::vector<std::uint8_t> record(kBaseRecordSize, 0);
    PutCounted(record, kBaseFileNameOffset, kBaseFileNameRoom, stem, "BaseFileName");
    PutCounted(record, kBasePathOffset, kBasePathRoom, base_path, "BasePath");
    record[kBaseFormatOffset] = 1;
    list.insert(list.end(), record.begin(), record.end());
    WriteLastReadPair(bbs_dir, expected_dir, stem, index, count);
  };
  for (std::uint32_t b = 0; b < bases; ++b) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "b%06u", b);
    add_base(stem, b, entries);
  }
  if (big_entries != 0) add_base("big", static_cast<std::uint32_t>(bases), big_entries);
  WriteFile(bbs_dir + "/data/mbases.dat", list.data(), list.size());
  return 0;
}
