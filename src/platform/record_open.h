// Opening a record file for reading and writing: the policy that decides what may be opened
// and how.
#pragma once

#include <cstdint>

#include "platform/record_file.h"

// Opens a regular file for reading and writing, never creating or truncating. On a read-only
// file system it opens for reading only (`read_only`), and writes then fail with error 6. A
// failure because the file is not there or not one this user may rewrite (a name holding a NUL
// among them) also sets `refusal`. The descriptor is never one of the standard streams'.
//
// The type is learned first, by a look that opens nothing (LookedAtFile): a directory, device,
// pipe or socket is refused (kNotRegular) without being opened at all, since a device may act
// on a mere open, and the regular file is then opened as the very file looked at, whatever a
// rename does to the name meanwhile. That open blocks where the file asks it to: a read lease
// that a file server holds on it is broken and waited for. Only where /proc is not mounted can
// a name that some other process replaces in the instant between the look and the open reach
// another kind of file: nothing is read or written, and the file is closed and refused the
// same way once the descriptor shows what it reached. A pipe does not hold that open (Linux
// opens one for reading and writing at once).
void OpenExisting(RecordFile& file, std::int32_t record_size);

// OpenExisting in two halves, for a caller that decides between them by which file the name
// reaches: LookUp finds the file by its name, opening nothing, and sets `found`, or fails as
// OpenExisting would, refusing all but a regular file; OpenLookedUp then opens it.
void LookUp(RecordFile& file, std::int32_t record_size);
void OpenLookedUp(RecordFile& file);
