// Stand-ins for the shell's App and Window: record what the click-through code asks of them and answer the
// watcher's readings with values a test sets. Thread-safe, so the concurrency test can share them.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_context.h"
#include "shell/app.h"
#include "shell/window.h"

namespace tillet_lib::testing {

// A window for tests: each switch and reading is appended to calls_ under mu_, readings return
// values a test sets, and the remaining operations succeed without effect.
class StandInWindow : public shell::Window {
 public:
  explicit StandInWindow(std::string label = "tillet") : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  shell::Status set_ignore_cursor_events(bool ignore) override {
    // The hook is copied under the lock and run after it is released, so a hook may call back into
    // the window without deadlocking on mu_.
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      calls_.push_back(ignore ? "ignore:true" : "ignore:false");
      hook = on_call_;
      // With a failure set, the call is still recorded but the error returns at once, so the hook
      // does not run for a failed switch.
      if (!ignore_error_.empty()) return shell::failure(ignore_error_);
    }
    if (hook) hook();
    return shell::success();
  }
  shell::Status set_always_on_top(bool) override { return shell::success(); }

  shell::Result<shell::CursorPosition> cursor_position() override {
    // Each reading passes a pointer to the member holding its value, so one template serves all
    // three.
    return reading("cursor", &StandInWindow::cursor_);
  }
  shell::Result<shell::PhysicalPosition> outer_position() override {
    return reading("outer", &StandInWindow::outer_);
  }
  shell::Result<double> scale_factor() override {
    return reading("scale", &StandInWindow::scale_);
  }

  shell::Status start_dragging() override { return shell::success(); }
  shell::Status toggle_maximize() override { return shell::success(); }
  shell::Status present() override { return shell::success(); }
  bool add_event_listener(shell::WindowEventListener) override { return true; }

  // Test controls.
  void set_cursor(shell::Result<shell::CursorPosition> value) { std::lock_guard lock(mu_); cursor_ = std::move(value); }
  void set_outer(shell::Result<shell::PhysicalPosition> value) { std::lock_guard lock(mu_); outer_ = std::move(value); }
  void set_scale(shell::Result<double> value) { std::lock_guard lock(mu_); scale_ = std::move(value); }
  void fail_ignore_cursor_events(std::string error) { std::lock_guard lock(mu_); ignore_error_ = std::move(error); }
  // Runs on every window call and reading, outside the stand-in's own lock.
  void on_call(std::function<void()> hook) { std::lock_guard lock(mu_); on_call_ = std::move(hook); }

  // Every call in order: "ignore:true", "ignore:false", "cursor", "outer", "scale".
  std::vector<std::string> calls() const { std::lock_guard lock(mu_); return calls_; }
  int ignore_calls() const {
    std::lock_guard lock(mu_);
    int n = 0;
    // rfind at position 0 is a prefix test, so only the two switch entries are counted.
    for (const auto& c : calls_) n += c.rfind("ignore:", 0) == 0;
    return n;
  }

 private:
  template <class T>
  shell::Result<T> reading(const char* name, shell::Result<T> StandInWindow::*value) {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      calls_.push_back(name);
      hook = on_call_;
    }
    if (hook) hook();
    // The value is read under a fresh lock after the hook, so a hook that changes the reading
    // affects this very call.
    std::lock_guard lock(mu_);
    return this->*value;
  }

  const std::string label_;
  mutable std::mutex mu_;
  // Defaults make every reading succeed until a test sets other values.
  shell::Result<shell::CursorPosition> cursor_{shell::CursorPosition{0, 0}};
  shell::Result<shell::PhysicalPosition> outer_{shell::PhysicalPosition{0, 0}};
  shell::Result<double> scale_{1.0};
  // Empty means set_ignore_cursor_events succeeds.
  std::string ignore_error_;
  std::function<void()> on_call_;
  std::vector<std::string> calls_;
};

// An app for tests with at most one window, recorded events and its own state registry;
// enable_shared_from_this lets handle() give out a shared handle.
class StandInApp : public shell::App, public std::enable_shared_from_this<StandInApp> {
 public:
  shell::StateRegistry& state() override { return registry_; }

  std::shared_ptr<shell::Window> webview_window(std::string_view label) override {
    std::lock_guard lock(mu_);
    // Only a window whose label equals the requested one is returned; otherwise null.
    if (window_ && window_->label() == label) return window_;
    return nullptr;
  }

  shell::Status emit(std::string_view event, const shell::Json& payload) override {
    std::lock_guard lock(mu_);
    // The event is recorded before the failure check, so a failing emit still shows in events().
    events_.emplace_back(std::string(event), payload);
    if (!emit_error_.empty()) return shell::failure(emit_error_);
    return shell::success();
  }

  shell::Status request_exit(int) override { return shell::success(); }
  void cleanup_before_exit() override {}
  // Aborts, since exit_process is declared noreturn.
  [[noreturn]] void exit_process(int) override { std::abort(); }
  shell::Result<std::filesystem::path> app_data_dir() override { return shell::failure("no data folder here"); }
  const shell::AppContext& context() const override { return context_; }
  // Only for a stand-in owned by a shared_ptr (std::bad_weak_ptr otherwise).
  shell::AppHandle handle() override { return shared_from_this(); }

  // Test controls.
  void set_window(std::shared_ptr<StandInWindow> window) { std::lock_guard lock(mu_); window_ = std::move(window); }
  void fail_emit(std::string error) { std::lock_guard lock(mu_); emit_error_ = std::move(error); }
  std::vector<std::pair<std::string, shell::Json>> events() const { std::lock_guard lock(mu_); return events_; }

 private:
  shell::StateRegistry registry_;
  mutable std::mutex mu_;
  std::shared_ptr<StandInWindow> window_;
  // Empty means emit succeeds.
  std::string emit_error_;
  std::vector<std::pair<std::string, shell::Json>> events_;
  shell::AppContext context_;
};

}  // namespace tillet_lib::testing
