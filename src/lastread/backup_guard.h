// tolvanex --backup FILE: a run that answers to one backup, so that it repairs every file
// exactly once however often it is started, and finishes what a stopped run began.
//
// Under the run's locks, before its first change: FILE not there, the proved backup is made
// there first (as tolvanex-list --backup makes it); FILE there, it is read as tolvanex-list
// --check reads it, and every file is decided by its state against it. A file as in the
// backup is repaired, one repaired once is left, one a run left part-way is finished, one of
// fewer than two entries stays; any other state stops the run before anything is changed.
// Each file's state is found again under its own lock, right before its first move, and once
// more after the repair, for the run's last line.
#pragma once

#include "bbsdata/squish_base_walk.h"
#include "platform/record_file.h"

// Files skipped (not this user's to rewrite, or marked): the others are repaired, and the same
// command repairs those alone once the cause is mended.
inline constexpr int kGuardSkipped = 14;
// A file in a state the run cannot go on from (shifted twice, changed otherwise, not in the
// backup, ...): nothing was changed, or, found only under the file's lock, nothing more.
inline constexpr int kGuardRefused = 15;

// From the command line: the run answers to FILE (named so that the BBS directory's entry
// does not change what it names).
void GuardRunWith(const char* file);
bool RunIsGuarded();

// The walk's list_opened, under the base list's locks: makes or reads FILE and decides every
// file, or ends the run.
void GuardBeforeFirstChange();

// The walk's action for a file a run may rewrite, open and locked: repairs, finishes or leaves
// it by its state now.
void RepairAgainstBackup(const LastReadVisit& visit);

// Past the list's end: the run's line on standard error, and its status.
int EndOfGuardedRun();
