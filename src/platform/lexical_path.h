// A name made absolute on paper, without looking at the disk: what the name says, as opposed to
// where its links lead (resolved_path.h). The preview shows "-> PATH" only where the two differ.
#pragma once

#include <string_view>

#include "platform/resolved_path.h"

// `directory` (absolute) put before a relative `name`, then empty and "." parts dropped and each
// ".." taking away the part before it ("/" has none before it). False when the result would not
// fit in `absolute` with its closing NUL.
bool LexicalAbsolute(std::string_view directory, std::string_view name,
                     char (&absolute)[kResolvedPathRoom]);

// The directory part of a file's name: what stands before its last slash, trailing slashes
// dropped ("data/mbases.dat" -> "data"); "/" for a name in the root, "." for one with no slash.
std::string_view DirectoryPart(std::string_view name);

// Whether the resolved `path` lies outside `directory` (absolute, resolved). Where the directory
// has no absolute name (`directory` empty), a path is outside when it is absolute, or relative and
// climbing above its start with "..": nothing under so deep a directory has an absolute name.
bool LiesOutside(std::string_view directory, std::string_view path);
