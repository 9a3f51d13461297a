// Test-only: the shipped executable started in a process of its own, as a user starts it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/testing/harness.h"

namespace host::testing {

// How the program is started; by default with the test's own standard error and file-mode creation mask.
struct ShippedStart {
  std::filesystem::path stderr_file;  // where its standard error goes, replaced; inherited when empty
  std::optional<mode_t> umask;        // the creation mask it starts with
  std::filesystem::path stdout_file;  // where its standard output goes, replaced; inherited when empty
  std::vector<std::string> wrapper;   // a command the program is started through (setpriv ...); none when empty
};

// One run of the program at `executable`. A program still running when this goes is killed (SIGKILL) and reaped.
class ShippedProgram {
 public:
  explicit ShippedProgram(std::filesystem::path executable);
  ShippedProgram(const ShippedProgram&) = delete;
  ShippedProgram& operator=(const ShippedProgram&) = delete;
  ~ShippedProgram();

  // Starts the program and waits up to 30 s for its window "Quillet"; the window, or nothing when the program
  // could not be started, showed no window or ended first (wait_exit then answers its status at once).
  std::optional<shell::testing::ScreenWindow> start(const ShippedStart& how = {});

  // Starts the program without waiting for anything, as a later start that should end by itself; false when
  // it could not be started.
  bool launch(const ShippedStart& how = {});

  // Its process id while it runs; 0 before the start and once it has ended.
  pid_t pid() const { return pid_; }

  // Waits up to `timeout` for the program to end: its exit status (-1 when a signal ended it), or nothing
  // while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  // Whether the program has ended; it is left to wait_exit to reap.
  bool ended() const;

  std::filesystem::path executable_;
  pid_t pid_ = 0;
};

}  // namespace host::testing
