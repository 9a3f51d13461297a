// The real application in a real window under Xvfb with openbox (run through shell/testing/with-display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "shell/command_args.h"
#include "shell/testing/fixture_context.h"
#include "shell/testing/harness.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the shell's Status is meant below

namespace shell::testing {
namespace {

// Written by record_setup during Harness::start and read by the first test.
std::atomic<int> g_setup_calls{0};
std::atomic<bool> g_window_existed_at_setup{false};
std::atomic<bool> g_hook_handle_owns_the_app{false};

// Answers only "echo" and returns false for any other name, leaving that request unhandled here.
// It replies {"echoed": text} or the argument's error text, which the page receives as a rejected
// string.
bool echo_handler(CommandRequest request) {
  if (request.name != "echo") return false;
  auto text = arg_string(request, "text");
  request.reply(text ? Reply::success(Json{{"echoed", text.value()}}) : Reply::failure(text.error()));
  return true;
}

// Records how often the hook ran, whether window "tillet" already existed then, and whether
// handle() gave a copy sharing ownership of this same app (use_count above 1).
Status record_setup(App& app) {
  ++g_setup_calls;
  g_window_existed_at_setup = app.webview_window("tillet") != nullptr;
  const AppHandle handle = app.handle();
  g_hook_handle_owns_the_app = handle.get() == &app && handle.use_count() > 1;
  return success();
}

Builder program_builder() {
  Builder builder;
  builder.invoke_handler(echo_handler).setup(record_setup);
  return builder;
}

// All tests share one harness, started once for the suite, so window state carries from test to
// test. The ZZ test ends the loop and is declared last for that reason.
class ShellWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = Harness::start(program_builder(), fixture_context(QUILLET_SHELL_FIXTURE_PAGE, "org.example.e2e"));
    ASSERT_TRUE(started.ok()) << started.error();
    // Kept as a raw static pointer for the suite's lifetime; TearDownTestSuite deletes it.
    harness_ = std::move(started).value().release();
    ASSERT_TRUE(harness_->wait_for_page("tillet"));
    harness_->pump_for(500ms);
  }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  // If starting the suite failed, harness_ is null and every test stops here.
  void SetUp() override { ASSERT_NE(harness_, nullptr); }

  Harness& h() { return *harness_; }

  // A script error fails the test and yields null Json, so the comparison that follows fails as
  // well.
  Json eval(std::string_view body) {
    auto result = h().eval("tillet", body);
    EXPECT_TRUE(result.ok()) << result.error() << " in " << body;
    return result ? result.value() : Json();
  }

  // The raw text xprop prints for one property of the window's X id; tests search it for
  // substrings.
  std::string xprop(const std::string& property) {
    return run_command("xprop -id " + std::to_string(h().xid("tillet")) + " " + property).out;
  }

  // Runs a command (xdotool) while the main loop keeps handling events.
  CommandOutput run_pumping(const std::string& command) {
    // The command runs on another thread because the input it generates must be handled by the
    // main loop meanwhile. The extra 300 ms lets the events it caused be processed.
    auto done = std::async(std::launch::async, [command] { return run_command(command); });
    h().pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
    h().pump_for(300ms);
    return done.get();
  }

  std::pair<int, int> position() {
    int x = 0, y = 0;
    gtk_window_get_position(h().gtk_window("tillet"), &x, &y);
    return {x, y};
  }

  static Harness* harness_;
};

Harness* ShellWindowTest::harness_ = nullptr;

TEST_F(ShellWindowTest, TheSetupHookRanOnceAfterTheWindowExisted) {
  EXPECT_EQ(g_setup_calls.load(), 1);
  EXPECT_TRUE(g_window_existed_at_setup.load());
  EXPECT_TRUE(g_hook_handle_owns_the_app.load()) << "the hook's handle is not an owning copy of the application";
}

// 4294967295 (0xFFFFFFFF) is the EWMH value for every desktop. Motif hints "0x2, 0x0" set the
// decorations flag with no decorations, and zero frame extents mean no frame was drawn.
TEST_F(ShellWindowTest, TheWindowIsUndecoratedAboveOthersOnAllDesktopsAt460x860) {
  const auto info = run_command("xwininfo -id " + std::to_string(h().xid("tillet"))).out;
  EXPECT_NE(info.find("Width: 460"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 860"), std::string::npos) << info;
  EXPECT_NE(xprop("WM_NAME").find("\"Quillet\""), std::string::npos);
  EXPECT_NE(xprop("WM_CLASS").find("\"quillet\", \"Quillet\""), std::string::npos) << xprop("WM_CLASS");
  EXPECT_NE(xprop("_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos) << xprop("_NET_WM_STATE");
  EXPECT_NE(xprop("_NET_WM_DESKTOP").find("= 4294967295"), std::string::npos) << xprop("_NET_WM_DESKTOP");
  EXPECT_NE(xprop("_MOTIF_WM_HINTS").find("0x2, 0x0"), std::string::npos) << xprop("_MOTIF_WM_HINTS");
  EXPECT_EQ(xprop("_NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos) << "listed in the taskbar";
  EXPECT_NE(xprop("_NET_FRAME_EXTENTS").find("0, 0, 0, 0"), std::string::npos) << xprop("_NET_FRAME_EXTENTS");
}

TEST_F(ShellWindowTest, ThePageIsDrawnInTheWindow) {
  ASSERT_TRUE(h().wait_for_drawn("tillet")) << "the window was not mapped or the page painted no frame";
  const auto shot = output_dir() / "shell-fixture-window.png";
  // The fixture's blue bar and its paper, not a black or empty frame.
  const std::string expected = "srgb(40,40,200) srgb(250,245,230)";
  // A loaded machine may show the frame a little after the page painted it: look again until a deadline.
  CommandOutput grab;
  // Each try re-reads the window's position and re-grabs the screen. It samples pixel (230, 40) in
  // the blue bar and (230, 500) on the paper.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    const auto [x, y] = position();
    grab = run_pumping("import -window root -crop 460x860+" + std::to_string(x) + "+" + std::to_string(y) + " " +
                       shot.string() + " && convert " + shot.string() +
                       " -format '%[pixel:p{230,40}] %[pixel:p{230,500}]' info:");
    if (grab.status == 0 && grab.out == expected) break;
    h().pump_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(grab.status, 0) << grab.out;
  EXPECT_EQ(grab.out, expected) << shot;
}

TEST_F(ShellWindowTest, ThePageCallsProgramCommandsAndGetsRepliesOrErrorTexts) {
  // The line separator U+2028 and the quotes must survive the round trip from page to program and
  // back.
  EXPECT_EQ(eval("return await window.__QUILLET_SHELL__.invoke('echo', {text: 'hi \\u2028 \"q\"'});"),
            (Json{{"echoed", "hi \u2028 \"q\""}}));
  const std::pair<const char*, const char*> failures[] = {
      {"invoke('nope')", "command nope not found"},
      {"invoke('echo', {text: 7})",
       "invalid argument `text` of command `echo`: invalid type: number 7, expected a string"},
      {"invoke('shell:window|set_always_on_top', {alwaysOnTop: false})",
       "shell:window|set_always_on_top not allowed on window `tillet`"},
  };
  // The script catches the rejection and reports its type and value, so the test can check that
  // errors reach the page as plain strings.
  for (const auto& [call, text] : failures) {
    const std::string body = std::string("try { await window.__QUILLET_SHELL__.") + call +
                             "; return 'resolved'; } catch (e) { return {type: typeof e, text: e}; }";
    EXPECT_EQ(eval(body), (Json{{"type", "string"}, {"text", text}})) << call;
  }
  // An argument that cannot be serialised is refused on the page side instead of never settling.
  const Json refused = eval(
      "try { await window.__QUILLET_SHELL__.invoke('echo', {text: 1n}); return 'resolved'; }"
      " catch (e) { return {type: typeof e, text: e}; }");
  // JSON cannot serialise a BigInt, so the page rejects the call itself and names BigInt in the
  // message.
  EXPECT_EQ(refused["type"], "string");
  EXPECT_NE(refused["text"].get<std::string>().find("BigInt"), std::string::npos) << refused;
}

TEST_F(ShellWindowTest, AMessageNestedTooDeeplyIsRefusedAndTheProgramGoesOn) {
  // Posted as text straight to the message handler, past the bridge object: the page's own serialiser gives
  // up long before this depth. 200,000 levels in a shell operation's argument and in a command's.
  for (const char* cmd : {"shell:event|listen", "echo"}) {
    // Builds 200,000 nested brackets under "event" in the message text and posts it straight to
    // the handler. The shell must refuse anything past 64 levels, and the next echo at 835 shows
    // it still answers afterwards.
    const std::string body = std::string("const n = 200000; const text = '{\"cmd\":\"") + cmd +
                             "\",\"args\":{\"event\":' + '['.repeat(n) + ']'.repeat(n) + ',\"text\":\"x\"}}';"
                             "try { await window.webkit.messageHandlers.quillet.postMessage(text); return 'resolved'; }"
                             " catch (e) { return String(e.message ?? e); }";
    EXPECT_EQ(eval(body), "the message nests deeper than 64 levels") << cmd;
  }
  EXPECT_EQ(eval("return await window.__QUILLET_SHELL__.invoke('echo', {text: 'still here'});"),
            (Json{{"echoed", "still here"}}));
}

// The page subscribes to both names locally but registers only "ping" with the shell. Both events
// are emitted from another thread, and only "ping" may arrive.
TEST_F(ShellWindowTest, EventsReachOnlyListenedNamesFromAnyThread) {
  eval(
      "window.got = []; const s = window.__QUILLET_SHELL__;"
      "s.listen('ping', (e) => window.got.push(e)); s.listen('other', (e) => window.got.push(e));"
      "await s.invoke('shell:event|listen', {event: 'ping'});");
  std::thread([&] {
    EXPECT_TRUE(h().app().emit("other", Json{{"n", 0}}).ok());
    EXPECT_TRUE(h().app().emit("ping", Json{{"n", 1}}).ok());
  }).join();
  h().pump_until([&] { return eval("return window.got.length;") == 1; }, 5s);
  // The extra wait gives a wrongly delivered "other" time to show up before the check.
  h().pump_for(200ms);
  EXPECT_EQ(eval("return window.got;"), Json::parse(R"([{"event":"ping","payload":{"n":1}}])"));
}

// A worker reads cursor, outer position and scale while the main loop is pumped. The answers must
// match the pointer moved to (321, 123), the GTK position and scale 1.
TEST_F(ShellWindowTest, WindowReadingsOffTheMainThreadAreAnsweredOrFailBounded) {
  run_pumping("xdotool mousemove 321 123");
  std::promise<std::string> readings;
  auto future = readings.get_future();
  std::thread worker([&] {
    auto window = h().app().webview_window("tillet");
    auto cursor = window->cursor_position();
    auto outer = window->outer_position();
    auto scale = window->scale_factor();
    readings.set_value(cursor && outer && scale
                           ? std::to_string(int(cursor.value().x)) + "," + std::to_string(int(cursor.value().y)) + " " +
                                 std::to_string(outer.value().x) + "," + std::to_string(outer.value().y) + " " +
                                 std::to_string(scale.value())
                           : "failed");
  });
  h().pump_until([&] { return future.wait_for(0ms) == std::future_status::ready; }, 5s);
  worker.join();
  const auto [x, y] = position();
  EXPECT_EQ(future.get(), "321,123 " + std::to_string(x) + "," + std::to_string(y) + " 1.000000");

  // Nobody runs the main loop now: the reading fails instead of hanging.
  std::thread stalled([&] { EXPECT_FALSE(h().app().webview_window("tillet")->outer_position().ok()); });
  stalled.join();
  // Lets the loop handle whatever the stalled reading posted.
  h().pump_for(100ms);
}

// Pass-through is an empty input shape; without it the window takes input everywhere.
bool takes_no_input(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
  int count = 0, ordering = 0;
  // An empty list of input-shape rectangles means the window accepts input nowhere.
  XRectangle* rectangles = XShapeGetRectangles(display, GDK_WINDOW_XID(gdk_window), ShapeInput, &count, &ordering);
  if (rectangles) XFree(rectangles);
  return count == 0;
}

// Each case asks once from another thread (posted) and then once on the main thread (applied at
// once). After pumping, the main-thread value must hold, so the posted request that runs later
// does not override it.
TEST_F(ShellWindowTest, PassThroughEndsAsAskedLastFromWhicheverThread) {
  auto window = h().app().webview_window("tillet");
  ASSERT_NE(window, nullptr);
  static const struct {
    bool off_main;  // asked from another thread: posted
    bool on_main;   // asked afterwards on the main thread: at once
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    std::thread([&] { ASSERT_TRUE(window->set_ignore_cursor_events(c.off_main).ok()); }).join();
    ASSERT_TRUE(window->set_ignore_cursor_events(c.on_main).ok());
    h().pump_for(300ms);
    EXPECT_EQ(takes_no_input(h().gtk_window("tillet")), c.on_main) << "asked last on the main thread: " << c.on_main;
  }
  // Restores normal input for the tests that follow.
  ASSERT_TRUE(window->set_ignore_cursor_events(false).ok());
  EXPECT_FALSE(takes_no_input(h().gtk_window("tillet")));
}

TEST_F(ShellWindowTest, NavigationAwayAndNewWindowsAreRefused) {
  eval("location.href = 'https://example.invalid/'; window.open('app://localhost/index.html');");
  h().pump_for(800ms);
  EXPECT_EQ(eval("return location.href;"), "app://localhost/index.html");
  EXPECT_EQ(gtk_window_list_toplevels() != nullptr, true);
  GList* toplevels = gtk_window_list_toplevels();
  int visible = 0;
  for (GList* l = toplevels; l; l = l->next) visible += gtk_widget_get_visible(GTK_WIDGET(l->data)) ? 1 : 0;
  g_list_free(toplevels);
  EXPECT_EQ(visible, 1);
}

// A click followed by a move with the button up counts as one page click and leaves the window
// where it was.
TEST_F(ShellWindowTest, APlainClickOnTheDragRegionDoesNotMoveTheWindow) {
  const auto before = position();
  eval("window.fixture.clicks = 0;");
  run_pumping("xdotool mousemove " + std::to_string(before.first + 20) + " " + std::to_string(before.second + 40) +
              " click 1 sleep 0.3 mousemove_relative 120 90 sleep 0.3");
  EXPECT_EQ(position(), before);
  EXPECT_EQ(eval("return window.fixture.clicks;"), 1);
}

TEST_F(ShellWindowTest, APointerDragOnTheDragRegionMovesTheWindow) {
  const auto before = position();
  const int x = before.first + 20, y = before.second + 40;
  const auto to = [&](int dx, int dy) { return std::to_string(x + dx) + " " + std::to_string(y + dy); };
  // The first move (3, 2) stays under the drag threshold; the move to (23, 17) passes it.
  ASSERT_EQ(run_pumping("xdotool mousemove --sync " + to(0, 0) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove --sync " +
                        to(3, 2) + " sleep 0.1 mousemove --sync " + to(23, 17))
                .status,
            0);
  // The window manager takes the drag over once the shell asks for it, which a loaded machine does late: move on
  // only once the window follows the pointer, so that the release does not come before the drag began.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Small alternating moves keep producing motion until the window manager has taken the drag
  // over.
  for (int step = 0; position() == before && std::chrono::steady_clock::now() < deadline; ++step) {
    run_pumping("xdotool mousemove --sync " + to(24 + step % 2, 18 + step % 2));
  }
  ASSERT_NE(position(), before) << "the window never followed the pointer";
  run_pumping("xdotool mousemove --sync " + to(60, 48) + " sleep 0.1 mousemove --sync " + to(100, 80));
  // The window must end offset by the pointer's full (100, 80), as it follows the pointer from the
  // press.
  const std::pair<int, int> target{before.first + 100, before.second + 80};
  h().pump_until([&] { return position() == target; }, 10s);
  run_pumping("xdotool mouseup 1");
  h().pump_until([&] { return position() == target; }, 3s);
  const auto after = position();
  EXPECT_EQ(after.first - before.first, 100);
  EXPECT_EQ(after.second - before.second, 80);
}

// A double click with 80 ms between clicks maximises. The second pair is placed relative to the
// maximised position and restores the original 460 x 860.
TEST_F(ShellWindowTest, ADoubleClickOnTheDragRegionTogglesMaximised) {
  GtkWindow* window = h().gtk_window("tillet");
  const auto [x, y] = position();
  const std::string at = "xdotool mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 40);
  run_pumping(at + " click --repeat 2 --delay 80 1");
  EXPECT_TRUE(h().pump_until([&] { return gtk_window_is_maximized(window) != FALSE; }, 3s));
  const auto [mx, my] = position();
  // Far enough apart in time that the next two clicks do not count on from the first pair.
  h().pump_for(1500ms);
  run_pumping("xdotool mousemove " + std::to_string(mx + 20) + " " + std::to_string(my + 40) +
              " click --repeat 2 --delay 80 1");
  EXPECT_TRUE(h().pump_until([&] { return gtk_window_is_maximized(window) == FALSE; }, 3s));
  h().pump_for(300ms);
  int w = 0, hgt = 0;
  gtk_window_get_size(window, &w, &hgt);
  EXPECT_EQ(w, 460);
  EXPECT_EQ(hgt, 860);
}

TEST_F(ShellWindowTest, ButtonsInsideTheDragRegionStayButtons) {
  eval("window.fixture.buttonClicks = 0;");
  const auto rect = eval(
      "const r = document.getElementById('bar-button').getBoundingClientRect();"
      "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  // A press, move and release on the bar's button must not drag the window.
  const auto before = position();
  run_pumping("xdotool mousemove " + std::to_string(before.first + rect[0].get<int>()) + " " +
              std::to_string(before.second + rect[1].get<int>()) +
              " mousedown 1 sleep 0.1 mousemove_relative 30 20 sleep 0.2 mouseup 1");
  EXPECT_EQ(position(), before);
}

// A page that listens to the close request is asked (once per request) and the window stays open: the page decides.
// It gives the close back afterwards, for the last case.
TEST_F(ShellWindowTest, YYAPageListeningToTheCloseRequestIsAskedAndTheWindowStays) {
  // The page both listens locally and registers with the shell, so each close request is handed to
  // the page with a null payload and the window stays open. At the end it unregisters, so the ZZ
  // test's close goes through.
  eval(
      "window.fixture.closeAsks = [];"
      "window.fixture.stopCloseAsks = window.__QUILLET_SHELL__.listen('shell:close-requested',"
      "  (e) => window.fixture.closeAsks.push(e.payload));"
      "await window.__QUILLET_SHELL__.invoke('shell:event|listen', {event: 'shell:close-requested'});");
  h().close_window("tillet");
  h().pump_for(2500ms);
  EXPECT_FALSE(h().ended());
  ASSERT_NE(h().gtk_window("tillet"), nullptr) << "the window closed although its page took the close over";
  h().close_window("tillet");
  h().pump_for(500ms);
  EXPECT_EQ(eval("return window.fixture.closeAsks;"), Json::parse("[null, null]"));
  eval(
      "window.fixture.stopCloseAsks();"
      "await window.__QUILLET_SHELL__.invoke('shell:event|unlisten', {event: 'shell:close-requested'});");
}

// Last: closing the window ends the loop with exit code 0.
TEST_F(ShellWindowTest, ZZClosingTheWindowEndsTheLoopWithStatus0) {
  // Once the loop has ended with exit code 0, the window is gone and request_exit fails because
  // the loop takes no more messages.
  h().close_window("tillet");
  EXPECT_TRUE(h().pump_until([&] { return h().ended(); }, 5s));
  EXPECT_EQ(h().exit_code(), 0);
  EXPECT_EQ(h().app().webview_window("tillet"), nullptr);
  EXPECT_FALSE(h().app().request_exit(3).ok()) << "the ended loop takes no more messages";
}

}  // namespace
}  // namespace shell::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
