// LD_PRELOAD for a run of the utility under the tests' fault library.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace tolvanex_test {

// A static program loads no library: there no preload can enter it, and its opens go unseen.
#ifdef TOLVANEX_STATIC_PROGRAMS
inline constexpr bool kPreloadEntersTheList = false;
#else
inline constexpr bool kPreloadEntersTheList = true;
#endif

// The fault library, behind the sanitizer runtime when the utility carries one: that runtime
// must be the first library loaded.
inline std::string PreloadList() {
  const std::string sanitizer_runtime = TOLVANEX_ASAN_RUNTIME;
  const std::string preload = TOLVANEX_FAULT_PRELOAD;
  return sanitizer_runtime.empty() ? preload : sanitizer_runtime + " " + preload;
}

// Either program: they are built alike.
inline constexpr bool kPreloadEntersThePrograms = kPreloadEntersTheList;

// Whether the preload enters a run of the utility: not in a static build, and not when the
// tests run it under a wrapper (valgrind), which the sanitizer runtime in the preload list
// would break.
inline bool PreloadEntersTheRun() {
  return kPreloadEntersThePrograms && std::getenv("TOLVANEX_TEST_WRAPPER") == nullptr;
}

// The settings that log every open a run makes, and how it ended, into `log`; none where no
// preload enters.
inline std::vector<std::string> OpenLogEnvironment(const std::string& log) {
  if (!PreloadEntersTheRun()) return {};
  return {"LD_PRELOAD=" + PreloadList(), "TOLVANEX_OPEN_OUTCOMES=" + log};
}

}  // namespace tolvanex_test
