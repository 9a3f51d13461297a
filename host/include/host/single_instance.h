// One running instance per data folder: a second start hands over to the running one and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/result.h"

namespace host {

// Held by the one running instance for its life: the exclusive lock on "instance.lock" in the data folder and
// a listener on a socket of the abstract namespace, whose random name the lock file holds (a path in the data
// folder could be too long for a socket address). Destroying it stops the listener and releases the lock.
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
  // Set when this process is now the one instance; empty when another one runs.
  std::unique_ptr<RunningInstance> running;
  // Another instance runs and its listener, a process of this user, took the request to come forward. False
  // when it could not be reached within a short while, or its listener belongs to another user and was told
  // nothing.
  bool handed_over = false;
  // The system's error text when the data folder, a folder of this user, could not be made private; empty
  // otherwise. The claim holds all the same.
  std::string folder_not_private;
};

// Claims the data folder (created private to the user when missing, made private when it is the user's). As the
// one instance, `bring_forward` is called on the listener's own thread whenever a later start of the same user
// hands over. Whatever stands in the lock's name and is not a regular file of this user is set aside first (a
// link removed, anything else renamed to "instance.lock.aside.<n>"). Fails with the system's error text when
// the lock cannot be taken or asked for: it is then unknown whether another copy runs.
shell::Result<InstanceClaim> claim_single_instance(const std::filesystem::path& data_folder,
                                                   std::function<void()> bring_forward);

}  // namespace host
