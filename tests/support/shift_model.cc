#include "support/shift_model.h"

namespace tolvanex_test {

Bytes Moved(const Bytes& saved, std::size_t moves) {
  Bytes bytes = saved;
  for (std::size_t i = 1; i <= moves; ++i) {
    for (std::size_t b = 0; b < 4; ++b) bytes[4 * (i - 1) + b] = saved[4 * i + b];
  }
  return bytes;
}

Bytes Runs(Bytes bytes, int runs) {
  for (int run = 0; run < runs; ++run) {
    const std::size_t slots = bytes.size() / 4;
    if (slots < 2) break;
    bytes = Moved(bytes, slots - 1);
    bytes.resize(4 * (slots - 1));
  }
  return bytes;
}

std::vector<std::pair<std::string, Bytes>> StatesByNearness(const Bytes& saved) {
  const std::size_t slots = saved.size() / 4;
  std::vector<std::pair<std::string, Bytes>> states;
  if (slots < 2) {
    states.push_back({"left as it is", saved});
    return states;
  }
  states.push_back({"as in the backup", saved});
  for (std::size_t k = 1; k < slots - 1; ++k) {
    states.push_back({"interrupted, " + std::to_string(k) + " of " + std::to_string(slots - 1) +
                          " entries moved",
                      Moved(saved, k)});
  }
  states.push_back({"interrupted, every entry moved, not yet cut", Moved(saved, slots - 1)});
  states.push_back({"repaired once", Runs(saved, 1)});
  for (int runs = 2; runs < static_cast<int>(slots); ++runs) {
    states.push_back({"shifted " + std::to_string(runs) + " times", Runs(saved, runs)});
  }
  return states;
}

std::string ModelState(const Bytes& saved, const Bytes& now) {
  for (const auto& [state, bytes] : StatesByNearness(saved)) {
    if (bytes == now) return state;
  }
  return "changed otherwise";
}

}  // namespace tolvanex_test
