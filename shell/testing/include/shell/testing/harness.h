// Test-only: runs the real application in the test process, without the shipped loop that ends the process.
// Tests drive the main loop themselves, evaluate script in a window's page and read the native window.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/app_context.h"

typedef struct _GtkWindow GtkWindow;

namespace shell::testing {

using namespace std::chrono_literals;

class Harness {
 public:
  // Builds the application from `builder` and `context` as the program does, reports ready, creates the
  // configured windows and runs the set-up hook. Fails when building fails or the hook returns an error.
  static Result<std::unique_ptr<Harness>> start(Builder builder, AppContext context);
  ~Harness();

  App& app();
  AppHandle handle();

  // Spins the main loop until `done()` holds or `timeout` passes; returns `done()`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);
  void pump_for(std::chrono::milliseconds duration);

  // Runs `body` as an async function in the page of window `label` (awaits a returned promise) and gives the
  // result as JSON, or the script's error text.
  Result<Json> eval(std::string_view label, std::string_view body, std::chrono::milliseconds timeout = 10s);

  // Waits until the page of `label` finished loading and its bridge object exists.
  bool wait_for_page(std::string_view label, std::chrono::milliseconds timeout = 20s);

  // Waits until the window is mapped and viewable on the X server and the page has painted a frame (two
  // animation frames have passed in the page). Screenshots taken before that may show an empty frame.
  bool wait_for_drawn(std::string_view label, std::chrono::milliseconds timeout = 20s);

  // The window's GTK toplevel and its X window id; null / 0 when there is no such open window.
  GtkWindow* gtk_window(std::string_view label);
  unsigned long xid(std::string_view label);

  // Closes the window as the window manager's close button would.
  void close_window(std::string_view label);

  // The loop ended (exit request, last window closed) and with which exit code.
  bool ended() const;
  int exit_code() const;

 private:
  struct Impl;
  explicit Harness(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The folder for test output (screenshots): $QUILLET_TEST_OUTPUT, else ./test-output. Created when missing.
std::filesystem::path output_dir();

// Runs a command line through /bin/sh; its exit status and standard output.
struct CommandOutput {
  int status = -1;
  std::string out;
};
CommandOutput run_command(const std::string& command_line);

// Asks `done` again every 50 ms until it holds or `timeout` has passed; its last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A visible top-level window of another process, found by its exact title, and its place on the screen.
struct ScreenWindow {
  unsigned long xid = 0;
  int x = 0;
  int y = 0;
};
// Asks xdotool until `timeout` has passed; its search ends at an X error when some window goes while it looks.
std::optional<ScreenWindow> find_screen_window(const std::string& title, std::chrono::milliseconds timeout);

}  // namespace shell::testing
