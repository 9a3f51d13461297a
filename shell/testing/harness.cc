/*
 * Drives a real GTK application in tests. start builds and starts it, then the caller pumps the
 * default GLib main context by hand, runs scripts in a window's web view, and waits for pages to
 * load and paint. Every wait ends at its deadline instead of blocking. Helpers outside the
 * application give an output folder, run shell commands, poll conditions and find on-screen
 * windows with xdotool.
 */
#include "shell/testing/harness.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "gtk_app.h"
#include "gtk_window.h"

// Xlib defines Status as a macro; it must come after the shell's headers.
#include <gdk/gdkx.h>
#undef Status

namespace shell::testing {

struct Harness::Impl {
  std::shared_ptr<GtkShellApp> app;
};

Harness::Harness(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Calls the application's exit cleanup while the harness still holds it.
Harness::~Harness() {
  if (impl_ && impl_->app) impl_->app->cleanup_before_exit();
}

Result<std::unique_ptr<Harness>> Harness::start(Builder builder, AppContext context) {
  auto built = std::move(builder).build(std::move(context));
  if (!built) return failure(built.error());
  auto impl = std::make_unique<Impl>();
  // Only a GtkShellApp is accepted; any other App from the builder fails here.
  impl->app = std::dynamic_pointer_cast<GtkShellApp>(std::move(built).value());
  if (!impl->app) return failure("not the GTK application");
  auto started = impl->app->start(nullptr);
  if (!started) return failure(started.error());
  return std::unique_ptr<Harness>(new Harness(std::move(impl)));
}

App& Harness::app() { return *impl_->app; }
AppHandle Harness::handle() { return impl_->app; }
bool Harness::ended() const { return impl_->app->ended(); }
int Harness::exit_code() const { return impl_->app->exit_code(); }

// Handles one pending event at a time without blocking, and sleeps 2 ms when idle. At the deadline
// it checks `done` once more, so a condition met by the last event still counts.
bool Harness::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    if (g_main_context_pending(nullptr)) {
      g_main_context_iteration(nullptr, FALSE);
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  return true;
}

void Harness::pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // Example: pump_for(50ms) loops until 50 ms have passed; the extra second only bounds
  // pump_until's own deadline, which comes later.
  pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration + 1s);
}

namespace {

struct EvalSlot {
  bool done = false;
  std::optional<Result<Json>> result;
};

// Turns the script's value into Json. An error gives its message, and undefined or a value with no
// JSON text gives null. Text is parsed without exceptions.
void eval_done(GObject* view, GAsyncResult* res, gpointer data) {
  auto* slot = static_cast<EvalSlot*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
  if (!value) {
    slot->result.emplace(Error{error ? error->message : "script failed"});
    if (error) g_error_free(error);
  } else {
    Json json = nullptr;
    if (!jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text) json = Json::parse(text, nullptr, false);
      g_free(text);
    }
    slot->result.emplace(std::move(json));
    g_object_unref(value);
  }
  slot->done = true;
}

}  // namespace

Result<Json> Harness::eval(std::string_view label, std::string_view body, std::chrono::milliseconds timeout) {
  auto window = impl_->app->window(label);
  if (!window || window->closed()) return failure("no open window " + std::string(label));
  // The slot outlives a timed-out call: the callback may still come.
  auto* slot = new EvalSlot;
  const std::string source(body);
  // Runs `body` as a function body, so it needs `return` to give a value; no arguments, world,
  // source URI or cancellable are passed.
  webkit_web_view_call_async_javascript_function(window->web_view(), source.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, eval_done, slot);
  if (!pump_until([&] { return slot->done; }, timeout)) return failure("the script did not finish in time");
  auto result = std::move(*slot->result);
  delete slot;
  return result;
}

// Polls every 50 ms until the document is complete and the shell global exists. Each check is its
// own eval with up to 2 s, and an eval error counts as not ready.
bool Harness::wait_for_page(std::string_view label, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto ready = eval(label, "return document.readyState === 'complete' && !!window.__QUILLET_SHELL__;", 2s);
    if (ready && ready.value() == true) return true;
    pump_for(50ms);
  }
  return false;
}

// Waits in two stages on one deadline. First, both GDK and the X server must see the window as
// viewable; then two nested animation-frame callbacks must have run in the page.
bool Harness::wait_for_drawn(std::string_view label, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  const bool viewable = pump_until(
      [&] {
        GtkWindow* window = gtk_window(label);
        GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
        if (!gdk_window || !gdk_window_is_viewable(gdk_window)) return false;
        XWindowAttributes attributes;
        return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &attributes) != 0 &&
               attributes.map_state == IsViewable;
      },
      left());
  if (!viewable) return false;
  while (left() > 0ms) {
    auto painted = eval(label,
                        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                        "return true;",
                        std::max(left(), 1ms));
    if (painted && painted.value() == true) return true;
    pump_for(50ms);
  }
  return false;
}

GtkWindow* Harness::gtk_window(std::string_view label) {
  auto window = impl_->app->window(label);
  return window && !window->closed() ? window->gtk_window() : nullptr;
}

unsigned long Harness::xid(std::string_view label) {
  GtkWindow* window = gtk_window(label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window ? gdk_x11_window_get_xid(gdk_window) : 0;
}

void Harness::close_window(std::string_view label) {
  if (GtkWindow* window = gtk_window(label)) gtk_window_close(window);
}

// An unset or empty variable falls back to test-output under the working folder. The folder is
// created, and a failure to create it throws.
std::filesystem::path output_dir() {
  const char* env = std::getenv("QUILLET_TEST_OUTPUT");
  std::filesystem::path dir = env && *env ? env : "test-output";
  std::filesystem::create_directories(dir);
  return dir;
}

// Captures only standard output. If popen fails, status stays as CommandOutput initialises it, and
// a process ended by a signal gives -1.
CommandOutput run_command(const std::string& command_line) {
  CommandOutput output;
  FILE* pipe = popen(command_line.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.out.append(buffer, n);
  const int status = pclose(pipe);
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// Like pump_until but without pumping events: sleeps 50 ms between checks, for conditions that
// other processes make true.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Takes the first visible window whose whole title matches, and reads its X and Y from xdotool's
// shell-style output. The title goes into the regex and the shell line as is.
std::optional<ScreenWindow> find_screen_window(const std::string& title, std::chrono::milliseconds timeout) {
  std::string found;
  eventually(
      [&] {
        found = run_command("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1").out;
        return !found.empty();
      },
      timeout);
  if (found.empty()) return std::nullopt;
  ScreenWindow window;
  window.xid = std::stoul(found);
  std::istringstream lines(run_command("xdotool getwindowgeometry --shell " + std::to_string(window.xid)).out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("X=", 0) == 0) window.x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) window.y = std::stoi(line.substr(2));
  }
  return window;
}

}  // namespace shell::testing
