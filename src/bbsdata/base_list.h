#pragma once

#include "platform/counted_string.h"

// Opens the message base list, writes the heading and repairs the last-read file of every
// Squish base in record order. When the list cannot be opened, says so and ends the run
// with status 1.
void WalkBaseList(const CountedString& base_list_name);
