// The application: the builder, the running application that commands, hooks and threads hold a handle of,
// and the event loop that runs it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/app_context.h"
#include "shell/command.h"
#include "shell/result.h"
#include "shell/state_registry.h"
#include "shell/window.h"

namespace shell {

// The running application. A copy of the handle (AppHandle) may be kept by any thread.
class App {
 public:
  virtual ~App() = default;

  // Thread-safe; the registry has its own lock.
  virtual StateRegistry& state() = 0;

  // The window with that label (all of the shell's windows are web-view windows), or null. Thread-safe.
  virtual std::shared_ptr<Window> webview_window(std::string_view label) = 0;

  // Emits an event with a JSON payload to every listener (every page and every native listener).
  // Any thread: off the main thread the emission is posted to the main loop.
  virtual Status emit(std::string_view event, const Json& payload) = 0;

  // Posts an exit request with that exit code to the main loop. Any thread. Fails when the loop can no
  // longer receive messages.
  virtual Status request_exit(int code) = 0;

  // The shell's clean-up before the process ends outside the loop.
  virtual void cleanup_before_exit() = 0;

  // Ends the process at once with that status.
  [[noreturn]] virtual void exit_process(int code) = 0;

  // The per-user application data folder: the XDG data folder joined with the application identifier.
  // Not created here.
  virtual Result<std::filesystem::path> app_data_dir() = 0;

  virtual const AppContext& context() const = 0;

  // An owning copy of this application's handle, e.g. for a thread started from the set-up hook.
  virtual AppHandle handle() = 0;
};

using SetupHook = Status (*)(App& app);

enum class RunEventKind { kReady, kExitRequested, kExit };
struct RunEvent {
  RunEventKind kind;
};

class Builder {
 public:
  Builder();  // default handler declines every command; default hook does nothing and succeeds
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  // Takes ownership of `state`. A second registration of the same key is a fatal error of the shell.
  Builder& manage(StateKey key, void* state, StateRegistry::Release release);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  // Opens the display and builds the application (no window yet; its loop does not run until `run`); fails
  // with a description (e.g. no display).
  Result<AppHandle> build(AppContext context) &&;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Runs the event loop of `app` on the calling (main) thread. When the loop is ready the shell creates the
// configured windows, then calls the set-up hook once. Ends the process with the exit status when the loop ends.
// REQUIRES: `app` was built by Builder::build, and run is called once, on the thread that built it.
[[noreturn]] void run(const AppHandle& app, std::function<void(const RunEvent&)> on_event);

}  // namespace shell
