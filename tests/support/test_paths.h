// Where the tests find what they drive.
#pragma once

// The product binary under test; the e2e tests run it as a separate process.
inline constexpr const char* kTolvanexBinary = TOLVANEX_BINARY;
// What a run would touch: tolvanex-list, run the same way.
inline constexpr const char* kTolvanexListBinary = TOLVANEX_LIST_BINARY;
inline constexpr const char* kSourceDirectory = TOLVANEX_SOURCE_DIR;
// The addr2line that reads the product's architecture (a cross one for a cross build).
inline constexpr const char* kAddr2line = TOLVANEX_ADDR2LINE;

// For a program run under strace that ends of itself: a sanitized build's leak check cannot
// work under ptrace and would turn every such ending into a sanitizer failure. Passed as
// strace's "-E" setting, it reaches the traced program alone.
inline constexpr const char* kNoLeakCheckUnderTrace =
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=86";
