// The fields picked out of tarvix.dat and mbases.dat records, and the names built from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bbsdata/base_record.h"
#include "bbsdata/config_record.h"
#include "platform/counted_string.h"
#include "support/bbs_fixture.h"

namespace tolvanex_test {
namespace {

// Each record sits in a heap block of exactly its size, so that a read past its end is caught
// by AddressSanitizer rather than landing in a neighbouring stack slot.
template <std::size_t kSize>
class HeapRecord {
 public:
  explicit HeapRecord(const Bytes& bytes) : block_(new std::uint8_t[kSize]) {
    EXPECT_EQ(bytes.size(), kSize);
    std::memcpy(block_.get(), bytes.data(), kSize);
  }
  const std::uint8_t (&operator*() const)[kSize] {
    return *reinterpret_cast<const std::uint8_t(*)[kSize]>(block_.get());
  }

 private:
  std::unique_ptr<std::uint8_t[]> block_;
};

std::string LastReadName(const BaseSpec& base) {
  const HeapRecord<kBaseRecordSize> record(BaseRecord(base));
  return std::string(TextOf(LastReadNameOf(*record)));
}

std::string BaseListName(const std::string& data_path) {
  const HeapRecord<kConfigRecordSize> record(ConfigRecord(data_path));
  return std::string(TextOf(BaseListNameOf(*record)));
}

TEST(LastReadNameOf, JoinsPathAndFileNameUnaltered) {
  EXPECT_EQ(LastReadName({"general", "/bbs/msgs/", 1}), "/bbs/msgs/general.sql");
  // No case change, no separator added, nothing trimmed.
  EXPECT_EQ(LastReadName({"Gen Ral ", "/BBS/msgs", 1}), "/BBS/msgsGen Ral .sql");
  EXPECT_EQ(LastReadName({"general", "", 1}), "general.sql");
}

TEST(LastReadNameOf, LengthBeyondTheFieldsRoomTakesTheFollowingBytes) {
  // BaseFileName has room for 9 characters; 12 more take BasePath's length byte (3) and
  // its first two characters.
  EXPECT_EQ(LastReadName({"ABCDEFGHI", "/x/", 1, 12}), "/x/ABCDEFGHI\x03/x.sql");
  // BasePath has room for 40; 42 take the BaseFormat byte (0xFF) and the byte after it.
  const std::string forty(40, 'p');
  EXPECT_EQ(LastReadName({"gen", forty, 255, std::nullopt, 42}),
            forty + "\xFF" + std::string(1, '\0') + "gen.sql");
}

TEST(LastReadNameOf, LengthRunningPastTheRecordStopsAtItsEnd) {
  // From offset 67 only 223 characters remain in the 290-byte record; BaseFormat 'p' keeps
  // them all alike.
  const std::string rest_of_record(223, 'p');
  EXPECT_EQ(LastReadName({"gen", rest_of_record, 'p', std::nullopt, 255}),
            rest_of_record + "gen.sql");
  // From offset 57, 233 remain: BaseFileName, BasePath's length byte, then BasePath. The
  // name is cut at 255, so not even the extension fits.
  EXPECT_EQ(LastReadName({"ABCDEFGHI", rest_of_record, 'p', 255, 255}),
            rest_of_record + "ABCDEFGHI\xFF" + std::string(22, 'p'));
}

TEST(IsSquishBase, AnyFormatButZeroIsSquish) {
  for (const int format : {0, 1, 2, 127, 255}) {
    const HeapRecord<kBaseRecordSize> record(
        BaseRecord({"general", "/bbs/", static_cast<std::uint8_t>(format)}));
    EXPECT_EQ(IsSquishBase(*record), format != 0) << "BaseFormat " << format;
  }
}

TEST(BaseListNameOf, AppendsTheListNameToDataPathAsWritten) {
  EXPECT_EQ(BaseListName("/bbs/data/"), "/bbs/data/mbases.dat");
  EXPECT_EQ(BaseListName("/x/data"), "/x/datambases.dat");
  EXPECT_EQ(BaseListName(""), "mbases.dat");
}

TEST(BaseListNameOf, CutsTheNameAt255Characters) {
  const std::string data_path(250, 'd');
  EXPECT_EQ(BaseListName(data_path), data_path + "mbase");
  const std::string longest(255, 'd');
  EXPECT_EQ(BaseListName(longest), longest);
}

TEST(CountedFromRecord, IsBoundedByTheRecord) {
  const std::uint8_t record[6] = {2, 'a', 'b', 'c', 200, 'z'};
  EXPECT_EQ(TextOf(CountedFromRecord(record, sizeof record, 0)), "ab");
  EXPECT_EQ(TextOf(CountedFromRecord(record, sizeof record, 4)), "z");
  EXPECT_EQ(TextOf(CountedFromRecord(record, sizeof record, 5)), "")
      << "a length byte that is the record's last byte has no characters";
  EXPECT_EQ(TextOf(CountedFromRecord(record, sizeof record, 6)), "");
}

}  // namespace
}  // namespace tolvanex_test
