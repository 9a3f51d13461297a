// The program's native entry: registers the native state, the command handler and the set-up hook, builds
// the application context on its own thread, builds the application and runs it.
#pragma once

#include <pthread.h>

#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/result.h"

namespace host {

// The shell's builder as the program configures it: an empty ClickThrough as managed state, dispatch_command
// as the command handler and setup_app as the set-up hook.
shell::Builder program_builder();

// The program's application context: build_app_context over the packed page files, on the calling thread
// (run_app builds the same on its context-creation thread).
shell::Result<shell::AppContext> program_context();

// Called once on the main thread at start. Never returns: the process ends inside the event loop (status 0)
// or by a start-up failure (status 101, after its message on standard error).
[[noreturn]] void run_app();

// The points where start-up can fail, replaceable by tests; the defaults are what run_app uses.
struct StartupSeams {
  // Starts the context-creation thread; pthread_create's contract (0, or an errno value).
  int (*create_thread)(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*),
                       void* arg) = &pthread_create;
  // The context-creation thread's body; given a config::ContextThreadData.
  void* (*context_entry)(void* data);

  StartupSeams();
};

[[noreturn]] void run_app_with(const StartupSeams& seams);

}  // namespace host
