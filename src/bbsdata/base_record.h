// A record of mbases.dat, 290 bytes, one per message base.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/counted_string.h"

inline constexpr std::int32_t kBaseRecordSize = 290;
inline constexpr std::size_t kBaseFileNameOffset = 56;
inline constexpr std::size_t kBasePathOffset = 66;
inline constexpr std::size_t kBaseFormatOffset = 107;

// Any format other than 0 is Squish.
bool IsSquishBase(const std::uint8_t (&base_record)[kBaseRecordSize]);

// BasePath + BaseFileName + ".sql", cut at 255. A length beyond a field's room takes the
// following bytes of the record; one beyond the record's end stops at the end.
CountedString LastReadNameOf(const std::uint8_t (&base_record)[kBaseRecordSize]);
