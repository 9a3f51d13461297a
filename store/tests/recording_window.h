// A stand-in for the program's window `tillet` in native tests of the command dispatcher: it records the
// pass-through switches it is asked for and can refuse switching pass-through on.
#pragma once

#include <string>
#include <vector>

#include "shell/window.h"

namespace tillet_test {

class RecordingWindow : public shell::Window {
 public:
  const std::string& label() const override { return label_; }
  shell::Status set_ignore_cursor_events(bool ignore) override {
    ignore_calls.push_back(ignore);
    if (ignore && refuse_ignore) return shell::failure("the window is gone");
    return shell::success();
  }
  shell::Status set_always_on_top(bool) override { return shell::success(); }
  shell::Result<shell::CursorPosition> cursor_position() override { return shell::CursorPosition{0, 0}; }
  shell::Result<shell::PhysicalPosition> outer_position() override { return shell::PhysicalPosition{0, 0}; }
  shell::Result<double> scale_factor() override { return 1.0; }
  shell::Status start_dragging() override { return shell::success(); }
  shell::Status toggle_maximize() override { return shell::success(); }
  shell::Status present() override { return shell::success(); }
  bool add_event_listener(shell::WindowEventListener) override { return true; }

  std::vector<bool> ignore_calls;
  bool refuse_ignore = false;

 private:
  std::string label_ = "tillet";
};

}  // namespace tillet_test
