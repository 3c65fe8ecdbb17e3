// tarvix.dat, the BBS's configuration: records of 1860 bytes, of which only the first is
// read and only its data directory is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbsdata/squish_base_walk.h"
#include "platform/counted_string.h"

inline constexpr std::int32_t kConfigRecordSize = 1860;
inline constexpr std::size_t kDataPathOffset = 84;

// The base list's name: the record's data path followed by "mbases.dat", cut at 255.
CountedString BaseListNameOf(const std::uint8_t (&config_record)[kConfigRecordSize]);

// Reads tarvix.dat from the working directory and returns the base list's name. When the
// file cannot be opened, tells the walk and ends the run with status 1.
CountedString ReadBaseListName(const SquishBaseWalk& walk);

// The DataPath that the last ReadBaseListName read: what a base list that cannot be opened was
// named from. Empty before a read.
const CountedString& DataPathRead();

// Which file the last ReadBaseListName read, taken from the open file before its close; not
// `regular` before a read.
const FileIdentity& ConfigurationIdentity();
