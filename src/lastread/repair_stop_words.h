// What a sysop reads on standard error when a run of tolvanex stops before its end, whatever
// stopped it, in one shape:
//
//   tolvanex: The run stopped [at base record N, ]on FILE: CAUSE.
//   tolvanex: what the run had changed: nothing, or the files repaired before it, the state of
//             the file in hand, and what is untouched
//   tolvanex: what to do
//   tolvanex: Each file's state: tolvanex-list --check sql-backup.tar.gz   (where that helps)
//
// FILE is the name as the system takes it, made visible, a relative one followed by the
// directory it is taken from ("tarvix.dat in /srv/bbs"). CAUSE says in plain words what failed
// and, where the error number's meaning alone would mislead ("invalid file handle" for a write
// on a read-only mount), that meaning and the number after them. Each writes its lines in one
// write; the caller has given the terminal its own modes back first.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/io_error.h"

// An error stop (any failing file operation), from the repair's progress and the cause of the
// failure.
void ExplainRepairStop(IoError error, const CountedString& file);

// tarvix.dat, or the base list built from `data_path`, cannot be opened (the screen says
// "ERROR: Unable to read ...").
void ExplainUnopenableConfiguration(const CountedString& name, IoError error, OpenRefusal refusal);
void ExplainUnopenableBaseList(const CountedString& name, const CountedString& data_path,
                               IoError error, OpenRefusal refusal);

// The lock of the base list, or of its directory (`name`), cannot be had.
void ExplainBaseListLockStop(const CountedString& name, FileLock lock);

// At the base record the walk is at: the last-read file `name` cannot be locked, or its name
// reaches one of the BBS's own files (`which`: "the configuration" or "the base list", and its
// name `bbs_file`).
void ExplainLastReadLockStop(const CountedString& name, FileLock lock);
void ExplainBbsFileReached(const CountedString& name, const char* which,
                           const CountedString& bbs_file);

// BBS-DIR on the command line cannot be entered; before the screen.
void ExplainUnenterableBbsDirectory(const char* directory, IoError error, FailureCause cause);

// A terminating signal ended the run between two files (held while each file was shifted).
void ExplainSignalStop(int signal_number);
