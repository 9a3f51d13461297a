// Managed native state, registered once per type and looked up by type for the life of the process.
#pragma once

#include <mutex>
#include <string_view>
#include <vector>

namespace shell {

// Identity of a managed type: a unique address per type and the name used in the shell's messages.
struct StateKey {
  const void* id;
  std::string_view type_name;
};

class StateRegistry {
 public:
  using Release = void (*)(void* state);

  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;
  // Releases every managed state with its release function.
  ~StateRegistry();

  // Takes ownership of `state`. Returns false (and takes nothing) when the key is already managed.
  bool manage(StateKey key, void* state, Release release);

  // The state managed under `key`, or nullptr. Holds the registry's own lock only while it looks.
  void* find(StateKey key) const;

 private:
  struct Entry {
    StateKey key;
    void* state;
    Release release;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // GUARDED_BY(mu_)
};

}  // namespace shell
