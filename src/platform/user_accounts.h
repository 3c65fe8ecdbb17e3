// The system's users, as far as the programs can tell them alone: a static program cannot load
// the C library's name services, so a user's name comes from the user list in /etc/passwd
// itself, read as any other file that is only read.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

// Whether /etc/passwd names `user` (by its first line for that number); the name in `name`,
// cut at 255 bytes. False where it names no such user, or cannot be read: the user is then
// known by number alone. Each user is looked up once in a run of the program.
bool NameOfUser(std::uint32_t user, CountedString& name);

// The same in the user list `path`, which has that file's form ("name:password:number:...").
bool NameInUserList(const char* path, std::uint32_t user, CountedString& name);

// Whether the program runs as root, whom no permission on a file refuses.
bool RunsAsRoot();
