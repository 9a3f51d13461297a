// One running instance per data folder: a second start hands over to the running one and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "shell/result.h"

namespace tillet_lib {

// Held by the one running instance for its life: the exclusive lock on "instance.lock" in the data folder
// and the listener on "instance.sock" beside it. Destroying it stops the listener and releases the lock.
class RunningInstance {
 public:
  ~RunningInstance();
  RunningInstance(const RunningInstance&) = delete;
  RunningInstance& operator=(const RunningInstance&) = delete;

  struct Parts;
  explicit RunningInstance(std::unique_ptr<Parts> parts);

 private:
  std::unique_ptr<Parts> parts_;
};

struct InstanceClaim {
  // Set when this process is now the one instance; empty when another one runs and was asked to come
  // forward (a running instance that cannot be reached is not waited for).
  std::unique_ptr<RunningInstance> running;
};

// Claims the data folder (created private to the user when missing). As the one instance, `bring_forward` is
// called on the listener's own thread whenever a later start of the same user hands over. Fails with the system's error
// text when the lock cannot be taken or asked for.
shell::Result<InstanceClaim> claim_single_instance(const std::filesystem::path& data_folder,
                                                   std::function<void()> bring_forward);

}  // namespace tillet_lib
