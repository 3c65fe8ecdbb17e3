#pragma once

// The repair stage: reads the configuration record, walks the message base list and repairs
// the last-read file of every Squish base. May end the run itself on a failure, saying on
// standard error what happened and what to do. The terminating signals are held from here on:
// one that arrives ends the run between two files, after those words.
void FixLastReadPointers();
