// The program as run_app configures it (its state, command handler and set-up hook, the real application
// context and packed page) in a real window under Xvfb with openbox.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <string>

#include "host/testing/start_program.h"
#include "shell/testing/harness.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using shell::testing::Harness;
using shell::testing::run_command;

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = host::testing::start_program();
    ASSERT_TRUE(started.ok()) << started.error();
    harness_ = std::move(started).value().release();
    ASSERT_TRUE(harness_->wait_for_page("tillet"));
    harness_->pump_for(500ms);
  }
  // The detached cursor watcher keeps its own handle of the application.
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(harness_, nullptr); }

  Harness& h() { return *harness_; }

  std::string wm_state() {
    return run_command("xprop -id " + std::to_string(h().xid("tillet")) + " _NET_WM_STATE").out;
  }
  bool above() { return wm_state().find("_NET_WM_STATE_ABOVE") != std::string::npos; }

  // Runs a command while the main loop keeps handling events.
  shell::testing::CommandOutput run_pumping(const std::string& command) {
    auto done = std::async(std::launch::async, [command] { return run_command(command); });
    h().pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
    return done.get();
  }

  // The page's call of a command: {"ok": value} or {"error": text}.
  Json call(const std::string& invocation) {
    auto result = h().eval("tillet", "try { return {ok: await window.__QUILLET_SHELL__." + invocation +
                                         "}; } catch (e) { return {error: e}; }");
    EXPECT_TRUE(result.ok()) << result.error();
    return result ? result.value() : Json();
  }

  static Harness* harness_;
};

Harness* ProgramTest::harness_ = nullptr;

TEST_F(ProgramTest, AlwaysOnTopFollowsTheFocus) {
  EXPECT_TRUE(h().pump_until([&] { return above(); }, 5s)) << wm_state();

  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(other), "another window");
  gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);
  gtk_widget_show_all(other);
  gtk_window_present(GTK_WINDOW(other));
  EXPECT_TRUE(h().pump_until([&] { return !above(); }, 10s)) << "losing the focus keeps it on top: " << wm_state();

  const auto activated = run_pumping("xdotool windowactivate --sync " + std::to_string(h().xid("tillet")));
  ASSERT_EQ(activated.status, 0) << activated.out;
  EXPECT_TRUE(h().pump_until([&] { return above(); }, 10s))
      << "regaining the focus does not restore it: " << wm_state();

  gtk_widget_destroy(other);
  h().pump_for(200ms);
}

TEST_F(ProgramTest, ThePageReachesTheProgramsCommandsButNotTheShellsWindowSetters) {
  // The page saves its first state through the program's store once it has loaded (late on a loaded machine).
  Json saved;
  h().pump_until(
      [&] {
        saved = call("invoke('load_state')");
        return saved.contains("ok") && saved["ok"].is_string();
      },
      20s);
  ASSERT_TRUE(saved.contains("ok") && saved["ok"].is_string()) << saved;
  EXPECT_EQ(Json::parse(saved["ok"].get<std::string>()).value("version", 0), 1) << saved;
  EXPECT_EQ(call("invoke('set_click_through', {ignore: false})"), (Json{{"ok", nullptr}}));
  for (const char* refused : {"invoke('shell:window|set_ignore_cursor_events', {ignore: true})",
                              "invoke('shell:window|set_always_on_top', {alwaysOnTop: false})"}) {
    const Json reply = call(refused);
    EXPECT_TRUE(reply.contains("error")) << refused << " -> " << reply;
  }
  EXPECT_TRUE(above()) << "a refused setter changed the window: " << wm_state();
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
