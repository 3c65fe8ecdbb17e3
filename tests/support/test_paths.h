// Where the tests find what they drive.
#pragma once

// The product binary under test; the e2e tests run it as a separate process.
inline constexpr const char* kTolvanexBinary = TOLVANEX_BINARY;
inline constexpr const char* kSourceDirectory = TOLVANEX_SOURCE_DIR;
