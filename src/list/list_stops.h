// Where a run would stop, as tolvanex-list reports it: on standard error, naming the file and
// the reason; in the preview also as its last line on standard output, and only there where
// standard error reaches the same terminal or file. The exit status is the one the run would
// end with.
#pragma once

#include <cstdint>

#include "bbsdata/squish_base_walk.h"
#include "platform/counted_string.h"
#include "platform/io_error.h"

// Makes every error stop of the walk report as above; `in_preview` adds the preview's line.
void ReportStopsOfTheList(bool in_preview);

// The preview's running count of files a run repairs: its stop line is followed by how many
// of them a run repairs before that stop, which stay repaired.
void CountRepairsBeforeAStop(const std::int64_t* repaired);

// tarvix.dat or the base list cannot be opened, as the walk's action (status 1 follows).
void ReportUnopenableBbsFile(void* context, const char* which, const CountedString& name,
                             IoError error, OpenRefusal refusal);

// A file the run could open for reading alone stops the run at its first write, which a file
// with entries to move gets: the list stops at that record too, with the run's status.
void StopWhereTheRunWouldWrite(const LastReadVisit& visit);

// The same stop reported as above, but the list goes on (the check, which compares every
// file all the same); true when there is one.
bool ReportStopWhereTheRunWouldWrite(const LastReadVisit& visit);

// The base list's lock cannot be had, as the walk's action (status 1 follows): a run would
// stop there too.
void ReportUnlockableBaseList(void* context, const CountedString& name, FileLock lock);

// A last-read name reaches tarvix.dat or the base list, as the walk's action (status 1
// follows): a run stops at that record.
void ReportBbsFileReached(void* context, const LastReadVisit& visit, const char* which,
                          const CountedString& bbs_file);

// A last-read file's lock cannot be had, as the walk's action (status 1 follows): a run
// would stop at that record.
void ReportUnlockableLastRead(void* context, const LastReadVisit& visit, FileLock lock);

// A walk that only looks, with every stop above as its actions: each walk of tolvanex-list
// starts from it, so that none meets a stop it has no words for.
SquishBaseWalk LookingWalk();
