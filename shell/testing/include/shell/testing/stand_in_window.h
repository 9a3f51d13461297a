// Test-only: a window without a display. It records every call, answers the readings with values a test sets,
// can be told to fail any one operation, and may be called from any thread (the cursor watcher calls it from
// its own).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/window.h"

namespace shell::testing {

class StandInWindow : public Window {
 public:
  // The window's operations, for fail().
  enum class Operation {
    kSetIgnoreCursorEvents,
    kSetAlwaysOnTop,
    kCursorPosition,
    kOuterPosition,
    kScaleFactor,
    kStartDragging,
    kToggleMaximize,
    kPresent,
    kAddEventListener,
  };

  explicit StandInWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  Status set_ignore_cursor_events(bool ignore) override { return call(Operation::kSetIgnoreCursorEvents, ignore); }
  Status set_always_on_top(bool on) override { return call(Operation::kSetAlwaysOnTop, on); }

  Result<CursorPosition> cursor_position() override { return reading(Operation::kCursorPosition, &cursor_); }
  Result<PhysicalPosition> outer_position() override { return reading(Operation::kOuterPosition, &outer_); }
  Result<double> scale_factor() override { return reading(Operation::kScaleFactor, &scale_); }

  Status start_dragging() override { return call(Operation::kStartDragging); }
  Status toggle_maximize() override { return call(Operation::kToggleMaximize); }
  Status present() override { return call(Operation::kPresent); }

  // A listener whose addition fails is dropped, as the shell drops one it cannot post.
  bool add_event_listener(WindowEventListener listener) override {
    if (!call(Operation::kAddEventListener)) return false;
    std::lock_guard lock(mu_);
    listeners_.push_back(std::move(listener));
    return true;
  }

  // Test controls. The readings answer (0, 0), (0, 0) and 1 until set.
  void set_cursor(CursorPosition value) {
    std::lock_guard lock(mu_);
    cursor_ = value;
  }
  void set_outer(PhysicalPosition value) {
    std::lock_guard lock(mu_);
    outer_ = value;
  }
  void set_scale(double value) {
    std::lock_guard lock(mu_);
    scale_ = value;
  }
  // From now on `operation` is recorded and then fails with `error` (add_event_listener returns false).
  void fail(Operation operation, std::string error) {
    std::lock_guard lock(mu_);
    failures_[operation] = std::move(error);
  }
  void succeed(Operation operation) {
    std::lock_guard lock(mu_);
    failures_.erase(operation);
  }
  // Runs on every call, after it is recorded and outside the stand-in's lock.
  void on_call(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    on_call_ = std::move(hook);
  }

  // Every call in order: "ignore:true", "ignore:false", "on-top:true", "on-top:false", "cursor", "outer",
  // "scale", "drag", "maximize", "present", "listen".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> names;
    for (const auto& [operation, on] : calls_) names.push_back(name_of(operation, on));
    return names;
  }
  // The values of each set_ignore_cursor_events and set_always_on_top call, in order.
  std::vector<bool> ignore_cursor_events_calls() const { return switches(Operation::kSetIgnoreCursorEvents); }
  std::vector<bool> always_on_top_calls() const { return switches(Operation::kSetAlwaysOnTop); }
  void forget_calls() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

  // The listeners added so far, and dropping them (with whatever they hold).
  std::vector<WindowEventListener> listeners() const {
    std::lock_guard lock(mu_);
    return listeners_;
  }
  void drop_listeners() {
    std::vector<WindowEventListener> dropped;
    std::lock_guard lock(mu_);
    dropped.swap(listeners_);
  }

 private:
  static std::string name_of(Operation operation, bool on) {
    switch (operation) {
      case Operation::kSetIgnoreCursorEvents: return on ? "ignore:true" : "ignore:false";
      case Operation::kSetAlwaysOnTop: return on ? "on-top:true" : "on-top:false";
      case Operation::kCursorPosition: return "cursor";
      case Operation::kOuterPosition: return "outer";
      case Operation::kScaleFactor: return "scale";
      case Operation::kStartDragging: return "drag";
      case Operation::kToggleMaximize: return "maximize";
      case Operation::kPresent: return "present";
      case Operation::kAddEventListener: return "listen";
    }
    return "?";
  }

  // Records the call, runs the hook, then fails if told to.
  Status call(Operation operation, bool on = false) {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      calls_.emplace_back(operation, on);
      hook = on_call_;
    }
    if (hook) hook();
    std::lock_guard lock(mu_);
    if (auto failure = failures_.find(operation); failure != failures_.end()) return shell::failure(failure->second);
    return success();
  }

  template <class T>
  Result<T> reading(Operation operation, const T* value) {
    if (auto called = call(operation); !called) return shell::failure(called.error());
    std::lock_guard lock(mu_);
    return *value;
  }

  std::vector<bool> switches(Operation operation) const {
    std::lock_guard lock(mu_);
    std::vector<bool> values;
    for (const auto& [called, on] : calls_) {
      if (called == operation) values.push_back(on);
    }
    return values;
  }

  const std::string label_;
  mutable std::mutex mu_;
  CursorPosition cursor_{0, 0};                    // REQUIRES: mu_ held
  PhysicalPosition outer_{0, 0};                   // REQUIRES: mu_ held
  double scale_ = 1.0;                             // REQUIRES: mu_ held
  std::map<Operation, std::string> failures_;      // REQUIRES: mu_ held
  std::function<void()> on_call_;                  // REQUIRES: mu_ held
  std::vector<std::pair<Operation, bool>> calls_;  // REQUIRES: mu_ held
  std::vector<WindowEventListener> listeners_;     // REQUIRES: mu_ held
};

}  // namespace shell::testing
