// Stand-ins for the shell's application and window that record what the host asks of them.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"

namespace tillet_lib::testing {

// Implements shell::Window by recording what the host asks of it in public fields that a test
// reads, and by failing every reading, so that the host's failure paths are the ones exercised.
class StandInWindow : public shell::Window {
 public:
  explicit StandInWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  shell::Status set_ignore_cursor_events(bool ignore) override {
    ignore_cursor_events_calls.push_back(ignore);
    return shell::success();
  }
  // Each call is recorded before the failure check, so a call that fails because
  // fail_always_on_top is set still appears in always_on_top_calls.
  shell::Status set_always_on_top(bool on) override {
    always_on_top_calls.push_back(on);
    if (fail_always_on_top) return shell::failure("the window is gone");
    return shell::success();
  }
  // All three readings fail with fixed texts, so no test here can see a cursor position, a window
  // position or a scale factor.
  shell::Result<shell::CursorPosition> cursor_position() override { return shell::failure("no cursor"); }
  shell::Result<shell::PhysicalPosition> outer_position() override { return shell::failure("no position"); }
  shell::Result<double> scale_factor() override { return shell::failure("no scale"); }
  shell::Status start_dragging() override { return shell::success(); }
  shell::Status toggle_maximize() override { return shell::success(); }
  shell::Status present() override {
    ++present_calls;
    return shell::success();
  }
  bool add_event_listener(shell::WindowEventListener listener) override {
    // A listener whose addition cannot be posted is dropped, as the shell drops it.
    if (listener_posted) listeners.push_back(std::move(listener));
    return listener_posted;
  }

  std::vector<bool> always_on_top_calls;
  std::vector<bool> ignore_cursor_events_calls;
  int present_calls = 0;
  bool fail_always_on_top = false;
  std::vector<shell::WindowEventListener> listeners;
  bool listener_posted = true;

 private:
  std::string label_;
};

class StandInApp : public shell::App, public std::enable_shared_from_this<StandInApp> {
 public:
  shell::StateRegistry& state() override { return registry_; }
  // Records every label asked for, including labels that match no window, then returns the first
  // window in `windows` whose label is equal, or null.
  std::shared_ptr<shell::Window> webview_window(std::string_view label) override {
    looked_up.emplace_back(label);
    for (const auto& window : windows) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }
  shell::Status emit(std::string_view event, const shell::Json& payload) override {
    // Each emission is stored as the event name, a space, then the payload's compact dump; for
    // example, event "moved" with payload {"x":1} is stored as "moved {"x":1}".
    emitted.emplace_back(std::string(event) + " " + payload.dump());
    return shell::success();
  }
  shell::Status request_exit(int) override { return shell::success(); }
  void cleanup_before_exit() override {}
  // Unlike request_exit, which does nothing, this ends the test process itself.
  [[noreturn]] void exit_process(int code) override { std::exit(code); }
  shell::Result<std::filesystem::path> app_data_dir() override { return shell::failure("no data folder"); }
  const shell::AppContext& context() const override { return context_; }
  // Only for a stand-in owned by a shared_ptr (std::bad_weak_ptr otherwise).
  shell::AppHandle handle() override { return shared_from_this(); }

  std::vector<std::shared_ptr<StandInWindow>> windows;
  std::vector<std::string> looked_up;
  std::vector<std::string> emitted;  // "event payload"

 private:
  shell::StateRegistry registry_;
  shell::AppContext context_;
};

}  // namespace tillet_lib::testing
