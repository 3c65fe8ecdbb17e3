// Which file an open descriptor reaches, for files opened other than as a RecordFile.
#pragma once

#include "platform/io_error.h"
#include "platform/record_file.h"

// The identity of the file open as `descriptor`; kIoNone or the error.
IoError IdentityOfDescriptor(int descriptor, FileIdentity& identity);
