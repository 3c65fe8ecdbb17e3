// Where the tests find what they drive.
#pragma once

// The product binary under test; the e2e tests run it as a separate process.
inline constexpr const char* kTolvanexBinary = TOLVANEX_BINARY;
// What a run would touch: tolvanex-list, run the same way.
inline constexpr const char* kTolvanexListBinary = TOLVANEX_LIST_BINARY;
inline constexpr const char* kSourceDirectory = TOLVANEX_SOURCE_DIR;
// The addr2line that reads the product's architecture (a cross one for a cross build).
inline constexpr const char* kAddr2line = TOLVANEX_ADDR2LINE;
