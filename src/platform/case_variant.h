// A file whose name differs from a missing one only in case, as files copied over from a DOS
// system are named ("GENERAL.SQL" for "general.sql"). Names are case-sensitive here: such a file
// is never taken for the missing one; it only lets the preview say that it is there.
#pragma once

#include "platform/counted_string.h"

// The name with its last part replaced by that of the first other entry of the same directory
// whose name equals it ignoring the case of ASCII letters. False when there is none, or the
// directory cannot be read; sets no error.
bool FindCaseVariant(const CountedString& name, CountedString& variant);
