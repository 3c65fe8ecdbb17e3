// What a sysop reads on standard error when tolvanex stops before it walks the base list
// (the shape is in stop_words_shape.h): a BBS file that cannot be opened or locked, or a
// BBS-DIR that cannot be entered. Nothing can have changed yet; the words say why and what to
// mend.
#pragma once

#include "platform/counted_string.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "platform/open_refusal.h"

// tarvix.dat, or the base list built from `data_path`, cannot be opened (the screen says
// "ERROR: Unable to read ...").
void ExplainUnopenableConfiguration(const CountedString& name, IoError error, OpenRefusal refusal);
void ExplainUnopenableBaseList(const CountedString& name, const CountedString& data_path,
                               IoError error, OpenRefusal refusal);

// The lock of the base list, or of its directory (`name`), cannot be had.
void ExplainBaseListLockStop(const CountedString& name, FileLock lock);

// BBS-DIR on the command line cannot be entered; before the screen.
void ExplainUnenterableBbsDirectory(const char* directory, IoError error, FailureCause cause);
