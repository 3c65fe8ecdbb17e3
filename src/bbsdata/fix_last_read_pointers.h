#pragma once

// The repair stage: reads the configuration record, walks the message base list and repairs
// the last-read file of every Squish base. May end the run itself on a failure.
void FixLastReadPointers();
