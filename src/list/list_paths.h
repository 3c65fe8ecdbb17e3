// tolvanex-list without -l: the last-read files a run would open to repair, one a line.
#pragma once

#include "bbsdata/squish_base_walk.h"

// The walk's action: each file handed on open goes out as its resolved path, ended by
// `*static_cast<const char*>(context)` ('\n' or '\0').
void ListOpenedFile(void* context, const LastReadVisit& visit);
