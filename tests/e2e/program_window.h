// Test support for the real-window cases of the program: the program started on a saved list, the page asked and
// waited for, keys and pointer moves through xdotool, and screenshots of the composited screen under the window.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "shell/testing/harness.h"

namespace host {

// A desktop window of the test under the program's window: it covers a 1280x1024 screen in plain green (#00bf00), stays
// under every other window (the window manager keeps a desktop window there, also once a click gave it the focus)
// and counts the presses it gets. GTK must be initialised first.
class DesktopBelow {
 public:
  DesktopBelow();
  DesktopBelow(const DesktopBelow&) = delete;
  DesktopBelow& operator=(const DesktopBelow&) = delete;
  ~DesktopBelow();

  // Waits up to 30 s for the window to be mapped.
  bool shown();
  int presses() const { return presses_; }

  static constexpr char kColour[] = "0,191,0";  // as "r,g,b"

 private:
  GtkWidget* window_ = nullptr;
  int presses_ = 0;
};

class ProgramWindow {
 public:
  shell::testing::Harness& h() { return *harness_; }

  // Runs `body` in the page of the window "tillet"; a failure is a test failure and answers null.
  shell::Json eval(const std::string& body);

  // Polls the page until `condition` holds; a page still loading may answer nothing for a while.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Every animation has ended and two frames have been drawn since.
  void settle();

  // Runs a command line while the main loop keeps turning (the page keeps drawing, the window keeps answering).
  shell::testing::CommandOutput run_pumping(const std::string& command);

  void xdotool(const std::string& args);

  // Gives the window the focus, as a user's click on it would.
  void activate();

  // Presses keys in the focused window.
  void keys(const std::string& keys);

  // Ends any program this test started, writes `text` as the saved list and starts the program on it.
  void start_on(const std::string& text);

  // The page has loaded and the window has drawn it.
  void wait_shown();

  GdkWindow* our_gdk_window();
  std::pair<int, int> origin();

  // The composited screen under the window, cropped to it, into `file`.
  shell::testing::CommandOutput grab_screen(const std::filesystem::path& file);

 protected:
  // The detached cursor watcher keeps its own handle of the application, so the harness may go at any time.
  std::unique_ptr<shell::testing::Harness> harness_;
};

}  // namespace host
