// Every entry of a directory tree, reached beneath the directory's descriptor part by part
// with no symbolic link followed: an unpacked backup's files, listed before any is read.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/io_error.h"

enum class TreeEntryKind : std::uint8_t {
  kRegular,
  kDirectory,  // listed, then its entries
  kLink,       // a symbolic link: never followed
  kOther,      // a device, pipe or socket: never opened
};

inline constexpr std::size_t kTreePathRoom = PATH_MAX;

// Calls `visit` for each entry beneath the directory open as `root` (which stays open), with
// its path relative to `root` ("msgs/a.sql"), its kind and its size; a `visit` that returns
// false ends the listing there. kIoNone, or the error of the part that could not be listed,
// whose path is left in `failed` (a path too long for the room: ENAMETOOLONG's error).
IoError ListTree(int root,
                 bool (*visit)(void* context, const char* path, TreeEntryKind kind,
                               std::int64_t size),
                 void* context, char (&failed)[kTreePathRoom]);
