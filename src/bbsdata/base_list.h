#pragma once

#include "bbsdata/squish_base_walk.h"
#include "platform/counted_string.h"

// Opens the message base list and hands the last-read file of every Squish base to the walk's
// action, in record order, each file at most once, holding the list's lock meanwhile. When the
// list cannot be opened, or its lock cannot be had, tells the walk and ends the run with
// status 1. A list of more records than the memory at hand can tell files apart for ends the
// run (error 217, or 215 beyond kMostBaseRecords) before any last-read file is opened.
void WalkBaseList(const CountedString& base_list_name, const SquishBaseWalk& walk);
