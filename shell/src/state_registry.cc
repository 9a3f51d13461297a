/*
 * Holds opaque state pointers with their release functions, one per key id, under a mutex; the
 * destructor releases each in insertion order.
 */
#include "shell/state_registry.h"

#include <algorithm>

namespace shell {

StateRegistry::~StateRegistry() {
  for (auto& entry : entries_) entry.release(entry.state);
}

bool StateRegistry::manage(StateKey key, void* state, Release release) {
  std::lock_guard lock(mu_);
  const bool taken = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key.id == key.id; });
  // A second state for a taken id is refused and stays the caller's to release.
  if (taken) return false;
  entries_.push_back(Entry{key, state, release});
  return true;
}

void* StateRegistry::find(StateKey key) const {
  std::lock_guard lock(mu_);
  for (const auto& entry : entries_) {
    if (entry.key.id == key.id) return entry.state;
  }
  return nullptr;
}

}  // namespace shell
