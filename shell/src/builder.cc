/*
 * Builder gathers the managed state, the command handler and the setup hook into Parts, and build,
 * callable only on an rvalue, moves them into a GtkShellApp. Process-wide setup runs behind a
 * static flag: choosing rasterisation, forcing the X11 backend, setting the program and
 * application names, and initialising GTK. After that, the calling thread is adopted by the main
 * loop, and the app is prepared. Only once preparation succeeds does the loop start accepting
 * work.
 */
#include <gtk/gtk.h>

#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gtk_app.h"
#include "main_thread.h"
#include "rendering_setup.h"

namespace shell {

struct Builder::Parts {
  std::unique_ptr<StateRegistry> state = std::make_unique<StateRegistry>();
  // By default every command is reported as not handled, and the setup hook succeeds without doing
  // anything.
  CommandHandler handler = [](CommandRequest) { return false; };
  SetupHook hook = [](App&) { return success(); };
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::manage(StateKey key, void* state, StateRegistry::Release release) {
  if (!parts_->state->manage(key, state, release)) {
    std::fprintf(stderr, "state for type `%.*s` is already managed\n", int(key.type_name.size()), key.type_name.data());
    std::fflush(stderr);
    // A type managed twice is fatal: the message is flushed first because _exit skips stdio
    // flushing, atexit handlers and static destructors.
    _exit(101);
  }
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  // Replaces any earlier handler, so the last call wins; setup below behaves the same way.
  parts_->handler = handler;
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->hook = hook;
  return *this;
}

Result<AppHandle> Builder::build(AppContext context) && {
  static bool initialised = false;
  if (!initialised) {
    // Before GTK starts its threads and before the web context exists.
    choose_rasterisation();
    gdk_set_allowed_backends("x11");
    // The program name is the lowercased product name, e.g. "Quillet" becomes "quillet". An empty
    // product name falls back to the default, and then no application name is set.
    std::string program = context.product_name.empty() ? "quillet" : context.product_name;
    for (auto& c : program) c = char(std::tolower(static_cast<unsigned char>(c)));
    g_set_prgname(program.c_str());  // WM_CLASS: "quillet", "Quillet"
    if (!context.product_name.empty()) g_set_application_name(context.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      return failure(std::string("failed to initialize GTK: cannot open display: ") + (display ? display : ""));
    }
    // The flag is set only after GTK opened the display, so a failed build repeats the whole setup
    // on the next call.
    initialised = true;
  }
  MainLoop::get().adopt_current_thread();
  // The state registry is moved out of parts_, which is why build consumes the builder.
  auto app = std::make_shared<GtkShellApp>(std::move(context), std::move(parts_->state), parts_->handler, parts_->hook);
  auto prepared = app->prepare();
  if (!prepared) return failure(prepared.error());
  // Work is accepted only after prepare succeeded; a failed prepare leaves the loop not accepting.
  MainLoop::get().set_accepting(true);
  return AppHandle(std::move(app));
}

}  // namespace shell
