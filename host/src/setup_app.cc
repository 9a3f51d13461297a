/*
 * Starts the cursor-watcher thread first and ends the process with status 101 if that fails. It
 * then attaches a single listener to the window "tillet" that runs both the focus rule and the
 * reload reset. The listener holds the window strongly and the app only weakly.
 */
#include "host/setup_app.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "clickthrough/pass_through_watcher.h"
#include "config/window_label.h"
#include "host/keep_topmost_while_focused.h"
#include "host/reset_click_through_on_reload.h"

namespace host {

shell::Status spawn_watcher_thread(shell::AppHandle app) {
  try {
    // The thread is detached and never joined. std::thread reports a failure to start by throwing
    // std::system_error, which becomes a failure status here.
    std::thread(&clickthrough::watcher_thread_entry, std::move(app)).detach();
  } catch (const std::system_error& e) {
    return shell::failure(e.what());
  }
  return shell::success();
}

shell::Status setup_app_with(const shell::AppHandle& app, SpawnWatcher spawn) {
  if (!spawn(app)) {
    std::fputs("failed to spawn thread\n", stderr);
    std::fflush(stderr);
    // This exits from inside set-up, so the hook never reports the failure as its own result.
    app->exit_process(101);
  }
  std::shared_ptr<shell::Window> window = app->webview_window(config::kWindowLabel);
  // Without the window there is nothing to listen to, yet set-up still succeeds.
  if (!window) return shell::success();
  // Once the app is gone, the lock fails and only the always-on-top step still runs.
  std::weak_ptr<shell::App> weak_app = app;
  (void)window->add_event_listener([window, weak_app](const shell::WindowEvent& event) {
    keep_topmost_while_focused(*window, event);
    if (auto owner = weak_app.lock()) reset_click_through_on_reload(*owner, *window, event);
  });
  return shell::success();
}

shell::Status setup_app(shell::App& app) { return setup_app_with(app.handle(), &spawn_watcher_thread); }

}  // namespace host
