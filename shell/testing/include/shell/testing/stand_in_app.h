// Test-only: a running application without a display. It records what it is asked, finds the windows a test
// gives it, can be told to fail any one fallible operation, and may be called from any thread. Its data folder
// comes from XDG_DATA_HOME like the shell's, and ending the process is thrown instead of done.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/testing/stand_in_window.h"
#include "shell/window.h"

namespace shell::testing {

// The stand-in's application identifier: its data folder is $XDG_DATA_HOME/org.quillet.test.
inline constexpr char kStandInIdentifier[] = "org.quillet.test";

// exit_process throws this instead of ending the process.
struct ProcessExit {
  int code;
};

class StandInApp : public App, public std::enable_shared_from_this<StandInApp> {
 public:
  // The fallible operations, for fail().
  enum class Operation { kEmit, kRequestExit, kAppDataDir };

  StandInApp() { context_.identifier = kStandInIdentifier; }
  // Ending, the application drops the listeners of its stand-in windows, as the shell's windows drop theirs when
  // they are destroyed; a listener that holds its own window would otherwise keep it alive for good.
  ~StandInApp() override {
    for (const auto& window : windows_) {
      if (auto* stand_in = dynamic_cast<StandInWindow*>(window.get())) stand_in->drop_listeners();
    }
  }
  StandInApp(const StandInApp&) = delete;
  StandInApp& operator=(const StandInApp&) = delete;

  StateRegistry& state() override { return registry_; }

  std::shared_ptr<Window> webview_window(std::string_view label) override {
    std::lock_guard lock(mu_);
    looked_up_.emplace_back(label);
    for (const auto& window : windows_) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }

  Status emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), payload);
    return outcome(Operation::kEmit);
  }

  Status request_exit(int code) override {
    std::lock_guard lock(mu_);
    exit_requests_.push_back(code);
    return outcome(Operation::kRequestExit);
  }

  void cleanup_before_exit() override {
    std::lock_guard lock(mu_);
    ++cleanups_;
  }

  [[noreturn]] void exit_process(int code) override { throw ProcessExit{code}; }

  Result<std::filesystem::path> app_data_dir() override {
    {
      std::lock_guard lock(mu_);
      if (auto failed = outcome(Operation::kAppDataDir); !failed) return shell::failure(failed.error());
      if (data_dir_) return *data_dir_;
    }
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
      base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      base = std::filesystem::path(home) / ".local" / "share";
    } else {
      return shell::failure("could not resolve the user data folder");
    }
    return base / context().identifier;
  }

  const shell::AppContext& context() const override { return context_; }

  // Only for a stand-in owned by a shared_ptr (std::bad_weak_ptr otherwise).
  AppHandle handle() override { return shared_from_this(); }

  // Test controls.
  void add_window(std::shared_ptr<Window> window) {
    std::lock_guard lock(mu_);
    windows_.push_back(std::move(window));
  }
  void close_windows() {
    std::lock_guard lock(mu_);
    windows_.clear();
  }
  // From now on `operation` is recorded and then fails with `error`.
  void fail(Operation operation, std::string error) {
    std::lock_guard lock(mu_);
    failures_[operation] = std::move(error);
  }
  void succeed(Operation operation) {
    std::lock_guard lock(mu_);
    failures_.erase(operation);
  }
  // app_data_dir answers `folder` instead of the one under XDG_DATA_HOME.
  void set_data_dir(std::filesystem::path folder) {
    std::lock_guard lock(mu_);
    data_dir_ = std::move(folder);
  }

  // What was asked, in order.
  std::vector<std::string> looked_up() const {
    std::lock_guard lock(mu_);
    return looked_up_;
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<int> exit_requests() const {
    std::lock_guard lock(mu_);
    return exit_requests_;
  }
  int cleanups() const {
    std::lock_guard lock(mu_);
    return cleanups_;
  }
  void forget_calls() {
    std::lock_guard lock(mu_);
    looked_up_.clear();
    events_.clear();
    exit_requests_.clear();
    cleanups_ = 0;
  }

 private:
  // REQUIRES: mu_ held
  Status outcome(Operation operation) const {
    if (auto failure = failures_.find(operation); failure != failures_.end()) return shell::failure(failure->second);
    return success();
  }

  StateRegistry registry_;  // has its own lock
  shell::AppContext context_;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Window>> windows_;      // REQUIRES: mu_ held
  std::map<Operation, std::string> failures_;         // REQUIRES: mu_ held
  std::optional<std::filesystem::path> data_dir_;     // REQUIRES: mu_ held
  std::vector<std::string> looked_up_;                // REQUIRES: mu_ held
  std::vector<std::pair<std::string, Json>> events_;  // REQUIRES: mu_ held
  std::vector<int> exit_requests_;                    // REQUIRES: mu_ held
  int cleanups_ = 0;                                  // REQUIRES: mu_ held
};

}  // namespace shell::testing
