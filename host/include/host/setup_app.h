// The set-up hook: starts the cursor watcher and makes the window `tillet` stay on top only while focused; its
// listener also resets the click-through state when the window's page is loaded again after its renderer ended.
#pragma once

#include "shell/app.h"
#include "shell/result.h"

namespace host {

// The shell's set-up hook, run once on the main thread after the window exists. Always succeeds; a watcher
// thread that cannot be started ends the process with status 101 ("failed to spawn thread").
shell::Status setup_app(shell::App& app);

// Starts the detached cursor-watcher thread with its own copy of `app`; fails when no thread can be started.
shell::Status spawn_watcher_thread(shell::AppHandle app);

// The hook's steps with the handle given and the watcher start replaceable (tests).
using SpawnWatcher = shell::Status (*)(shell::AppHandle app);
shell::Status setup_app_with(const shell::AppHandle& app, SpawnWatcher spawn);

}  // namespace host
