// The saved-list texts of the crash test: state n, of a length that changes from one state to the next, so
// that a torn or mixed write cannot pass for a whole state.
#pragma once

#include <string>

namespace store::testing {

inline std::string crash_state(long n) {
  std::string items;
  for (long i = 0; i < 1 + n % 9; ++i) {
    if (i) items += ',';
    items += "{\"id\":\"i" + std::to_string(i) + "\",\"text\":\"item " + std::to_string(n) + "/" + std::to_string(i) +
             " " + std::string(static_cast<size_t>((n * 37 + i * 11) % 180), 'x') + "\",\"done\":false}";
  }
  return "{\"version\":1,\"seq\":" + std::to_string(n) + ",\"tillet\":{\"id\":\"0001\",\"items\":[" + items +
         "]},\"archive\":[],\"past\":[],\"folded\":false}";
}

}  // namespace store::testing
