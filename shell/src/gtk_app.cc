/*
 * Runs the GTK/WebKit application on the main thread. prepare picks the engine's data and cache
 * folders; start secures them, builds the one shared web context and the configured windows, then
 * runs the set-up hook. run_loop turns GLib's default main context until finish marks the app
 * ended, and exit_process tears the windows down and ends the process. emit and request_exit are
 * posted to the main loop with a weak pointer to the app. Windows live in a label-keyed map under
 * windows_mu_ and reach back only through WindowHost, whose callbacks hold weak pointers.
 */
#include "gtk_app.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "automation.h"
#include "engine_folders.h"
#include "gtk_window.h"
#include "main_thread.h"
#include "page_scheme.h"
#include "user_folders.h"

namespace shell {

GtkShellApp::GtkShellApp(AppContext context, std::unique_ptr<StateRegistry> state, CommandHandler handler,
                         SetupHook hook)
    : context_(std::move(context)), state_(std::move(state)), handler_(handler), hook_(hook) {}

GtkShellApp::~GtkShellApp() {
  // web_context_ is made only by create_web_context, so an app that never started has none to
  // release.
  if (web_context_) g_object_unref(web_context_);
}

Result<std::filesystem::path> GtkShellApp::app_data_dir() {
  // An empty identifier would make the result the per-user data folder itself.
  if (context_.identifier.empty()) return failure("the application identifier is empty");
  const std::filesystem::path base = user_folder(UserFolder::kData);
  if (base.empty()) return failure("the per-user data folder is unknown");
  return base / context_.identifier;
}

Status GtkShellApp::prepare() {
  auto data_dir = app_data_dir();
  if (!data_dir) return failure(data_dir.error());
  const std::filesystem::path cache_dir = user_folder(UserFolder::kCache);
  // Index 0 is website data and index 1 is cache. An unknown cache folder leaves index 1 empty,
  // which create_web_context counts as a failure (ENOENT), so the engine keeps its data in memory
  // only.
  engine_folders_ = {data_dir.value() / "webview",
                     cache_dir.empty() ? std::filesystem::path() : cache_dir / context_.identifier};
  return success();
}

// The engine's folders are secured only now, once this process is the one instance: a later start that hands
// over never touches the running one's folders. One that cannot be made the user's own is reported, and the
// engine then keeps its website data and cache in memory only.
void GtkShellApp::create_web_context() {
  bool private_folders = true;
  for (const auto& folder : engine_folders_) {
    const FileStatus made = folder.empty() ? FileStatus(file_error(ENOENT))
                                           : make_private_engine_folder(system_files(), folder);
    if (made) continue;
    private_folders = false;
    // Uses the errno text when the status carries a code, else the status's own message.
    const std::string why = made.code() != 0 ? std::strerror(made.code()) : made.error().message;
    std::fprintf(stderr, "the web engine's folder %s could not be made private (%s); it keeps no data on disk\n",
                 folder.empty() ? "for its cache" : folder.c_str(), why.c_str());
  }
  // Reads both entries of engine_folders_, so prepare must have filled them before start.
  WebKitWebsiteDataManager* data_manager = private_folders
                                               ? webkit_website_data_manager_new("base-data-directory",
                                                                                 engine_folders_[0].c_str(),
                                                                                 "base-cache-directory",
                                                                                 engine_folders_[1].c_str(), nullptr)
                                               : webkit_website_data_manager_new_ephemeral();
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  register_page_scheme(web_context_, &context_);
  if (context_.automation) {
    // The weak pointer keeps the automation callback from holding the app alive. It hands the
    // driver the view of the window whose label sorts first in the map.
    std::weak_ptr<GtkShellApp> self = weak_from_this();
    allow_automation(web_context_, context_.product_name, [self]() -> WebKitWebView* {
      auto app = self.lock();
      if (!app) return nullptr;
      std::lock_guard lock(app->windows_mu_);
      return app->windows_.empty() ? nullptr : app->windows_.begin()->second->web_view();
    });
  }
}

std::shared_ptr<GtkShellWindow> GtkShellApp::window(std::string_view label) {
  std::lock_guard lock(windows_mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> GtkShellApp::webview_window(std::string_view label) { return window(label); }

Status GtkShellApp::emit(std::string_view event, const Json& payload) {
  // The event name is copied because the string_view may not outlive this call.
  return post_while_alive(weak_from_this(), [name = std::string(event), payload](GtkShellApp& self) {
    std::vector<std::shared_ptr<GtkShellWindow>> targets;
    {
      std::lock_guard lock(self.windows_mu_);
      // The windows are copied under the lock and sent the event after it is released, so the lock
      // is not held while calling into windows.
      for (const auto& [label, window] : self.windows_) targets.push_back(window);
    }
    for (const auto& window : targets) window->emit_to_page(name, payload);
  });
}

Status GtkShellApp::request_exit(int code) {
  return post_while_alive(weak_from_this(), [code](GtkShellApp& self) { self.finish(code); });
}

void GtkShellApp::finish(int code) {
  // Only the first request counts; a later code does not replace exit_code_.
  if (ended_) return;
  if (on_event_) on_event_(RunEvent{RunEventKind::kExitRequested});
  exit_code_ = code;
  ended_ = true;
  MainLoop::get().set_accepting(false);
}

WindowHost GtkShellApp::window_host() {
  std::weak_ptr<GtkShellApp> self = weak_from_this();
  return WindowHost{
      .app = self,
      .handler = handler_,
      .ended =
          [self] {
            auto app = self.lock();
            return !app || app->ended();
          },
      .forget_window =
          [self](const std::string& label) {
            if (auto app = self.lock()) app->window_destroyed(label);
          },
  };
}

void GtkShellApp::window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mu_);
    auto it = windows_.find(label);
    if (it != windows_.end()) {
      // The window calls this from its own destroy handler, so its shared_ptr is kept in closed_
      // rather than dropped while that handler is still running.
      closed_.push_back(it->second);
      windows_.erase(it);
    }
    last = windows_.empty();
  }
  // Closing the last window ends the loop with exit status 0.
  if (last && started_ && !cleaned_up_) (void)request_exit(0);
}

Status GtkShellApp::start(std::function<void(const RunEvent&)> on_event) {
  on_event_ = std::move(on_event);
  // started_ is set before any window exists, so a window destroyed during start can already ask
  // for exit.
  started_ = true;
  if (on_event_) on_event_(RunEvent{RunEventKind::kReady});
  // Before the first web view starts the engine, which would make its folders readable by all (and writable by
  // all under umask 000).
  if (!web_context_) create_web_context();
  // A duplicate label replaces the earlier entry in the map.
  for (const auto& settings : context_.windows) {
    auto created = GtkShellWindow::create(window_host(), settings, web_context_);
    std::lock_guard lock(windows_mu_);
    windows_[settings.label] = std::move(created);
  }
  if (hook_) {
    auto status = hook_(*this);
    // A failing hook leaves the windows already created; run then ends the process with 101.
    if (!status) return status;
  }
  return success();
}

void GtkShellApp::iterate(bool may_block) { g_main_context_iteration(nullptr, may_block); }

int GtkShellApp::run_loop() {
  while (!ended_) iterate(true);
  if (on_event_) on_event_(RunEvent{RunEventKind::kExit});
  return exit_code_;
}

void GtkShellApp::cleanup_before_exit() {
  // A repeated call, or a call from another thread, does nothing.
  if (cleaned_up_ || !MainLoop::get().on_main_thread()) return;
  cleaned_up_ = true;
  std::vector<std::shared_ptr<GtkShellWindow>> open;
  {
    std::lock_guard lock(windows_mu_);
    for (const auto& [label, window] : windows_) open.push_back(window);
  }
  // Each destroy reaches window_destroyed, which erases from windows_, hence the copied list.
  for (const auto& window : open) window->destroy();
  // At most 100 passes drain pending events so teardown work runs without looping forever.
  for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  MainLoop::get().set_accepting(false);
}

void GtkShellApp::exit_process(int code) {
  cleanup_before_exit();
  std::fflush(stdout);
  std::fflush(stderr);
  // Managed state stays alive: detached threads may still hold it until the process is gone.
  _exit(code);
}

void GtkShellApp::run(std::function<void(const RunEvent&)> on_event) {
  auto status = start(std::move(on_event));
  if (!status) {
    std::fprintf(stderr, "error in the set-up hook: %s\n", status.error().c_str());
    // exit_process does not return, so the loop below is never reached after a failed start.
    GtkShellApp::exit_process(101);
  }
  // Called by name, not through the virtual table: GCC drops [[noreturn]] from a virtual call.
  GtkShellApp::exit_process(run_loop());
}

void run(const AppHandle& app, std::function<void(const RunEvent&)> on_event) {
  // Only a GtkShellApp can be run; any other App ends the process with 101.
  auto* gtk_app = dynamic_cast<GtkShellApp*>(app.get());
  if (!gtk_app) {
    std::fprintf(stderr, "run: the application was not built by the shell\n");
    std::fflush(stderr);
    _exit(101);
  }
  gtk_app->run(std::move(on_event));
}

}  // namespace shell
