#pragma once

// The whole run: the start-up screen, the one-key confirmation and, on yes, the repair.
// Never returns; the process ends with status 0 after N or a completed repair.
[[noreturn]] void RunSequence();
