// The GTK/WebKit application: the App the program sees, and the loop that runs it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/app.h"

namespace shell {

class GtkShellWindow;
struct WindowHost;

// The App of the GTK/WebKit shell, built by Builder::build; shell::run hands it the main thread (run).
class GtkShellApp : public App, public std::enable_shared_from_this<GtkShellApp> {
 public:
  GtkShellApp(AppContext context, std::unique_ptr<StateRegistry> state, CommandHandler handler, SetupHook hook);
  ~GtkShellApp() override;

  // Finds the engine's folders; the web context (page scheme, persistent website data) is made by start.
  // Main thread, after GTK is initialised.
  Status prepare();

  // App
  StateRegistry& state() override { return *state_; }
  std::shared_ptr<Window> webview_window(std::string_view label) override;
  Status emit(std::string_view event, const Json& payload) override;
  Status request_exit(int code) override;
  void cleanup_before_exit() override;
  [[noreturn]] void exit_process(int code) override;
  Result<std::filesystem::path> app_data_dir() override;
  const AppContext& context() const override { return context_; }
  AppHandle handle() override { return shared_from_this(); }

  // The loop, in steps (the harness drives them itself). Main thread.
  // start: reports ready, creates the configured windows, then runs the set-up hook once.
  Status start(std::function<void(const RunEvent&)> on_event);
  void iterate(bool may_block);
  bool ended() const { return ended_; }
  int exit_code() const { return exit_code_; }
  // Runs the loop until an exit request or the closing of the last window; returns the exit code.
  int run_loop();
  // start, run_loop, then ends the process with the exit code (101 when the set-up hook fails).
  [[noreturn]] void run(std::function<void(const RunEvent&)> on_event);

  std::shared_ptr<GtkShellWindow> window(std::string_view label);

 private:
  void finish(int code);
  void create_web_context();
  // What each window is handed when it is made; it reaches the application through nothing else.
  WindowHost window_host();
  void window_destroyed(const std::string& label);

  AppContext context_;
  std::unique_ptr<StateRegistry> state_;
  CommandHandler handler_;
  SetupHook hook_;
  std::function<void(const RunEvent&)> on_event_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::filesystem::path> engine_folders_;  // website data, cache

  mutable std::mutex windows_mu_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows_;  // GUARDED_BY(windows_mu_)
  std::vector<std::shared_ptr<GtkShellWindow>> closed_;                          // main thread

  bool started_ = false;
  bool ended_ = false;
  bool cleaned_up_ = false;
  int exit_code_ = 0;
};

}  // namespace shell
