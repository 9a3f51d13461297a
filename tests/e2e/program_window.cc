/*
 * Drives the program's real window for tests. A green desktop window that counts presses sits
 * under it. ProgramWindow starts the program on a saved list it writes, runs script in the page,
 * and sends keys and screen grabs through external commands. Every wait turns GTK's loop, through
 * the harness's pump_until or a pending-events loop, so windows keep answering while the test
 * blocks. harness_ must be set, as start_on does, before any call through h(), which dereferences
 * it.
 */
#include "program_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "host/testing/start_program.h"
#include "store/testing/saved_files.h"

namespace host {

DesktopBelow::DesktopBelow() : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  gtk_window_set_title(GTK_WINDOW(window_), "desktop");
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DESKTOP);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 1024);
  gtk_window_move(GTK_WINDOW(window_), 0, 0);
  gtk_widget_set_app_paintable(window_, TRUE);
  // Returning TRUE stops further draw handlers, so on this app-paintable window the fill is all
  // that shows.
  g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                     cairo_set_source_rgb(cr, 0, 0.75, 0);  // #00bf00
                     cairo_paint(cr);
                     return gboolean{TRUE};
                   }),
                   nullptr);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) {
                     // Only single presses count, because GTK also sends GDK_2BUTTON_PRESS and
                     // GDK_3BUTTON_PRESS for double and triple clicks, and those would add extra
                     // counts.
                     if (e->type == GDK_BUTTON_PRESS) ++static_cast<DesktopBelow*>(self)->presses_;
                     return gboolean{TRUE};
                   }),
                   this);
  gtk_widget_show_all(window_);
}

DesktopBelow::~DesktopBelow() { gtk_widget_destroy(window_); }

bool DesktopBelow::shown() {
  return shell::testing::eventually(
      [&] {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        return gtk_widget_get_mapped(window_) != 0;
      },
      std::chrono::seconds(30));
}

using namespace std::chrono_literals;
using shell::Json;

Json ProgramWindow::eval(const std::string& body) {
  auto result = h().eval("tillet", body, 20s);
  EXPECT_TRUE(result.ok()) << result.error() << " in " << body;
  return result ? result.value() : Json();
}

bool ProgramWindow::wait_for(const std::string& condition, std::chrono::milliseconds timeout) {
  return h().pump_until(
      [&] {
        // The !! turns any truthy value into true. An eval error counts as not yet holding.
        auto result = h().eval("tillet", "return !!(" + condition + ");", 5s);
        return result && result.value() == Json(true);
      },
      timeout);
}

void ProgramWindow::settle() {
  const bool settled = h().pump_until(
      [&] {
        // The promise waits two frames before the check. A failed eval is recorded as a test
        // failure, and that poll counts as not settled.
        return eval(
                   "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                   "return document.getAnimations().every((a) => !a.pending && a.playState !== 'running');") ==
               Json(true);
      },
      20s);
  ASSERT_TRUE(settled) << "animations still run";
}

shell::testing::CommandOutput ProgramWindow::run_pumping(const std::string& command) {
  // run_command blocks, so it runs on its own thread while this one pumps the main loop, letting
  // the window answer xdotool and keep drawing for import.
  auto done = std::async(std::launch::async, [command] { return shell::testing::run_command(command); });
  h().pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 60s);
  return done.get();
}

void ProgramWindow::xdotool(const std::string& args) {
  const auto out = run_pumping("xdotool " + args + " 2>&1");
  EXPECT_EQ(out.status, 0) << "xdotool " << args << ": " << out.out;
}

void ProgramWindow::activate() { xdotool("windowactivate --sync " + std::to_string(h().xid("tillet"))); }

void ProgramWindow::keys(const std::string& keys) {
  activate();
  xdotool("key --clearmodifiers " + keys);
}

void ProgramWindow::start_on(const std::string& text) {
  // The old harness goes first, ending the previous program before its saved list is rewritten.
  harness_.reset();
  std::filesystem::create_directories(store::testing::data_folder());
  // The file is truncated and written before the start, so the program's first load sees exactly
  // `text`.
  std::ofstream(store::testing::saved_list(), std::ios::binary | std::ios::trunc) << text;
  auto started = host::testing::start_program();
  ASSERT_TRUE(started.ok()) << started.error();
  harness_ = std::move(started).value();
}

void ProgramWindow::wait_shown() {
  ASSERT_TRUE(h().wait_for_page("tillet", 30s));
  ASSERT_TRUE(h().wait_for_drawn("tillet", 30s));
}

GdkWindow* ProgramWindow::our_gdk_window() {
  GtkWindow* window = h().gtk_window("tillet");
  return window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
}

std::pair<int, int> ProgramWindow::origin() {
  int x = 0, y = 0;
  if (GdkWindow* window = our_gdk_window()) gdk_window_get_origin(window, &x, &y);
  return {x, y};
}

shell::testing::CommandOutput ProgramWindow::grab_screen(const std::filesystem::path& file) {
  const auto [x, y] = origin();
  GdkWindow* ours = our_gdk_window();
  // Without a window, a fixed 460x860 crop is taken.
  const int w = ours ? gdk_window_get_width(ours) : 460;
  const int hgt = ours ? gdk_window_get_height(ours) : 860;
  // +repage clears the crop offset, so the saved image starts at 0,0.
  return run_pumping("import -window root -crop " + std::to_string(w) + "x" + std::to_string(hgt) + "+" +
                     std::to_string(x) + "+" + std::to_string(y) + " +repage '" + file.string() + "' 2>&1");
}

}  // namespace host
