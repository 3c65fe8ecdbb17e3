// tolvanex-list without -l: the last-read files a run would open to repair, one a line.
#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"

// Where the paths go, how each ends, and how many went.
struct ListedPaths {
  int descriptor = 1;
  const char* name = "standard output";  // for the message should a write fail
  char terminator = '\n';                // or '\0'
  std::int64_t count = 0;
};

// The walk's action; the context is a ListedPaths. Each file handed on open goes out as its
// resolved path, ended by the terminator; a run's stop is the list's too.
void ListOpenedFile(void* context, const LastReadVisit& visit);

// One path out, ended by the terminator, and counted.
void ListPath(ListedPaths& listed, const char* path);
