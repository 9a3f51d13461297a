// One running instance per data folder: a second start hands over to the running one and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/files.h"
#include "shell/folder.h"
#include "shell/result.h"

namespace host {

// Start-up's first step: the data folder, made with its missing parents (0700) and opened. A folder of the
// user's own reached without a link is made private (the group's and others' rights taken away, the owner's
// left as they are); one reached through a link is where the user chose to keep the list and keeps its mode.
struct DataFolder {
  shell::Folder folder;
  // The system's error text when the folder could not be made private; empty otherwise.
  std::string not_private;
};
shell::Result<DataFolder> ready_data_folder(shell::Files& files, const std::filesystem::path& path);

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
  // Another instance runs and its listener, a process of this user, answered the request to come forward.
  bool handed_over = false;
  // Another instance runs and a listener of this user took the request, but did not answer within a short
  // while (the running copy is stopped, or too busy).
  bool no_answer = false;
};

// Start-up's second step: claims `data_folder` with the lock the file layer offers. As the one instance,
// `bring_forward` is called on the listener's own thread whenever a later start of the same user hands over.
// A start that finds the lock held asks the running copy to come forward and waits a few seconds at most for
// its answer. Fails with the system's error text when the lock cannot be taken or asked for: it is then
// unknown whether another copy runs.
shell::Result<InstanceClaim> claim_single_instance(const shell::Folder& data_folder,
                                                   std::function<void()> bring_forward);

}  // namespace host
