// The real program in-process under Xvfb, above a window that records the clicks it receives (xev): without a
// window manager (so stacking stays as mapped), and with one for the window it places and moves. Pointer moves
// and clicks are real X input (xdotool).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clickthrough/click_through.h"
#include "host/testing/start_program.h"
#include "shell/testing/harness.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using clickthrough::Region;
using clickthrough::region_contains;
using shell::Json;
using shell::testing::CommandOutput;
using shell::testing::Harness;
using shell::testing::run_command;

struct Point {
  int x;
  int y;
};

std::string at(Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

class ClickThroughEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the test: the cases run side by side, each on a display of its own.
    below_log_ = shell::testing::output_dir() /
                 (std::string("clickthrough-below-clicks-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    std::filesystem::remove(below_log_);
    // The window below: full screen, mapped before ours, so ours lies above it.
    const CommandOutput below = run_command("stdbuf -oL xev -geometry 1280x1024+0+0 -event button > '" +
                                            below_log_.string() + "' 2>&1 & echo $!");
    ASSERT_EQ(below.status, 0);
    below_pid_ = std::stoi(below.out);
    bool mapped = false;
    bool running = true;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         running && !mapped && std::chrono::steady_clock::now() < deadline;) {
      mapped = run_command("xwininfo -name 'Event Tester' >/dev/null 2>&1").status == 0;
      running = mapped || run_command("kill -0 " + std::to_string(below_pid_) + " 2>/dev/null").status == 0;
      if (!mapped) std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(mapped) << "the window below did not appear" << (running ? "" : " (xev ended)") << ": "
                        << run_command("cat '" + below_log_.string() + "'").out;

    // As the program's start-up builds it.
    auto started = host::testing::start_program();
    ASSERT_TRUE(started.ok()) << started.error();
    harness_ = std::move(started).value();
    ASSERT_TRUE(harness_->wait_for_page("tillet", 30s));
    ASSERT_TRUE(harness_->wait_for_drawn("tillet", 30s));
    state_ = clickthrough::find_click_through(harness_->app().state());
    ASSERT_NE(state_, nullptr);
  }

  void TearDown() override {
    // The detached watcher keeps its own handle of the application, so the harness may go.
    harness_.reset();
    if (below_pid_ > 0) (void)run_command("kill " + std::to_string(below_pid_));
  }

  Harness& h() { return *harness_; }

  Json eval(const std::string& body) {
    auto result = h().eval("tillet", body);
    EXPECT_TRUE(result.ok()) << result.error() << " in " << body;
    return result ? result.value() : Json();
  }

  // Runs xdotool while the main loop keeps answering the page and the watcher.
  std::string xdotool(const std::string& args) {
    auto done = std::async(std::launch::async, [args] { return run_command("xdotool " + args); });
    h().pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
    const CommandOutput out = done.get();
    EXPECT_EQ(out.status, 0) << "xdotool " << args;
    return out.out;
  }

  // Whether the X server puts the pointer in our window's input region (else a click goes to the window below).
  bool pointer_in_our_window() {
    GtkWindow* window = h().gtk_window("tillet");
    GdkWindow* ours = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    return ours && under && gdk_window_get_toplevel(under) == ours;
  }

  // Lets the page handle the input so far and send what it sends: commands the page sent before the next two
  // frames have been carried out when this returns.
  void two_frames() {
    eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  }

  // Waits until a click at the pointer would land where `through` says: pass-through as last switched, the
  // page heard every switch (`seen`: the event follows the window's change) and the X server agrees.
  bool wait_until_clicks_go(bool through, const Json& switches) {
    return h().pump_until(
        [&] {
          two_frames();
          return state_->enabled.load() == through && seen() == switches && pointer_in_our_window() != through;
        },
        30s);
  }

  int clicks_below() {
    std::ifstream in(below_log_);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (std::size_t pos = 0; (pos = text.find("ButtonPress event", pos)) != std::string::npos; ++pos) ++count;
    return count;
  }

  std::vector<Region> regions() {
    std::lock_guard lock(state_->regions_mu);
    return state_->regions;
  }

  Json seen() { return eval("return window.__clickThroughSeen;"); }

  Point window_origin() {
    const std::string info = run_command("xwininfo -id " + std::to_string(h().xid("tillet"))).out;
    std::smatch x, y;
    std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))"));
    std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))"));
    EXPECT_FALSE(x.empty() || y.empty()) << info;
    return {x.empty() ? 0 : std::stoi(x[1]), y.empty() ? 0 : std::stoi(y[1])};
  }

  // A page point at least 8 px away from every reported region.
  std::optional<Point> transparent_point(const std::vector<Region>& list) {
    for (int y = 20; y < 840; y += 10) {
      for (int x = 20; x < 440; x += 10) {
        bool clear = true;
        for (const Region& r : list) {
          if (x >= r.x - 8 && x <= r.x + r.w + 8 && y >= r.y - 8 && y <= r.y + r.h + 8) clear = false;
        }
        if (clear) return Point{x, y};
      }
    }
    return std::nullopt;
  }

  std::string tick_label_at(Point page) {
    return eval("const b = document.elementFromPoint(" + std::to_string(page.x) + ", " + std::to_string(page.y) +
                ")?.closest('button'); return b ? b.getAttribute('aria-label') : null;")
        .dump();
  }

  // Listens to the page's `click-through` events (seen()), waits until the first item's tick box has settled and
  // the reported regions have their final layout, and gives the tick box's middle and a transparent point
  // (page pixels).
  void settle(Point& tick, Point& clear) {
    eval(
        "window.__clickThroughSeen = [];"
        "window.__QUILLET_SHELL__.listen('click-through', (e) => window.__clickThroughSeen.push(e.payload));"
        "return true;");
    ASSERT_TRUE(h().pump_until([&] { return !regions().empty(); }, 30s)) << "the page reported no regions";
    ASSERT_TRUE(h().pump_until(
        [&] { return eval("return !!document.querySelector('[aria-label=\"Mark done\"]');") == Json(true); }, 30s))
        << "no open item on the first tillet";
    // The paper prints out first, and until the print-out ends it does not take the pointer even where its rows
    // are laid out: wait until no animation runs on the tick box or around it and it is on top at its middle.
    const std::string tick_box =
        "const b = document.querySelector('[aria-label=\"Mark done\"]');"
        "for (let e = b; e; e = e.parentElement) {"
        "  if (e.getAnimations().some((a) => a.pending || a.playState === 'running')) return null;"
        "}"
        "const r = b.getBoundingClientRect();"
        "const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);"
        "return b.contains(document.elementFromPoint(x, y)) ? [x, y] : null;";
    Json box;
    ASSERT_TRUE(h().pump_until([&] { return (box = eval(tick_box)).is_array(); }, 30s))
        << "the tick box never settled on top: "
        << eval(
               "const b = document.querySelector('[aria-label=\"Mark done\"]').getBoundingClientRect();"
               "const e = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
               "return e ? e.outerHTML.slice(0, 200) : null;");
    tick = Point{box[0].get<int>(), box[1].get<int>()};
    ASSERT_EQ(tick_label_at(tick), "\"Mark done\"");
    // Animations are no report trigger; a pointer release is, so the report sent with the next frame has the
    // final layout.
    eval("window.dispatchEvent(new PointerEvent('pointerup')); return true;");
    std::vector<Region> list;
    std::optional<Point> found;
    ASSERT_TRUE(h().pump_until(
        [&] {
          two_frames();
          list = regions();
          found = transparent_point(list);
          bool tick_in_region = false;
          for (const Region& r : list) tick_in_region = tick_in_region || region_contains(r, tick.x, tick.y);
          return tick_in_region && found.has_value();
        },
        30s))
        << "the reported regions leave out the tick box or cover the whole window (" << list.size() << " regions)";
    clear = *found;
  }

  std::filesystem::path below_log_;
  int below_pid_ = -1;
  std::unique_ptr<Harness> harness_;
  clickthrough::ClickThrough* state_ = nullptr;
};

TEST_F(ClickThroughEndToEnd, TransparentPartsLetClicksThroughAndThePaperTakesThemBack) {
  Point tick, clear;
  ASSERT_NO_FATAL_FAILURE(settle(tick, clear));

  const Point origin = window_origin();
  const Point screen_clear{origin.x + clear.x, origin.y + clear.y};
  const Point screen_tick{origin.x + tick.x, origin.y + tick.y};

  // Over a transparent part: the page switches pass-through on and a click reaches the window below.
  xdotool("mousemove " + at(screen_clear));
  xdotool("mousemove " + at({screen_clear.x + 2, screen_clear.y + 1}));
  ASSERT_TRUE(wait_until_clicks_go(true, Json::array({true})))
      << "pass-through never switched on: " << state_->enabled.load() << " " << seen();
  xdotool("click 1");
  EXPECT_TRUE(h().pump_until([&] { return clicks_below() == 1; }, 30s)) << clicks_below() << " clicks below";

  // Over the paper: the watcher switches pass-through off by itself and a click ticks the item.
  xdotool("mousemove " + at(screen_tick));
  const auto moved = std::chrono::steady_clock::now();
  ASSERT_TRUE(h().pump_until([&] { return !state_->enabled.load(); }, 30s)) << "the watcher never switched off";
  std::printf(
      "pass-through off %lld ms after the move over the paper\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - moved).count()));
  ASSERT_TRUE(wait_until_clicks_go(false, Json::array({true, false})))
      << "pass-through never switched off: " << state_->enabled.load() << " " << seen();
  ASSERT_EQ(tick_label_at(tick), "\"Mark done\"");
  xdotool("click 1");
  EXPECT_TRUE(h().pump_until([&] { return tick_label_at(tick) == "\"Mark not done\""; }, 30s))
      << "the tick did not register: " << tick_label_at(tick);
  EXPECT_EQ(clicks_below(), 1);

  // Back over the transparent part: the page, told that pass-through went off, switches it on again.
  xdotool("mousemove " + at(screen_clear));
  xdotool("mousemove " + at({screen_clear.x + 2, screen_clear.y + 1}));
  ASSERT_TRUE(wait_until_clicks_go(true, Json::array({true, false, true})))
      << "pass-through never switched on again: " << state_->enabled.load() << " " << seen();
  xdotool("click 1");
  EXPECT_TRUE(h().pump_until([&] { return clicks_below() == 2; }, 30s)) << clicks_below() << " clicks below";
}

// Under a window manager (run with one): the window is placed by it and then moved while pass-through is on,
// further than its own width, so that a position the watcher did not see change would put the cursor beside
// every region.
TEST_F(ClickThroughEndToEnd, UnderAWindowManagerTheWatcherFollowsAMoveMadeWhilePassThroughIsOn) {
  ASSERT_EQ(run_command("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'").status, 0)
      << "this case needs a window manager (with-display --wm)";
  Point tick, clear;
  ASSERT_NO_FATAL_FAILURE(settle(tick, clear));
  const Point placed = window_origin();

  xdotool("mousemove " + at({placed.x + clear.x, placed.y + clear.y}));
  xdotool("mousemove " + at({placed.x + clear.x + 2, placed.y + clear.y + 1}));
  ASSERT_TRUE(wait_until_clicks_go(true, Json::array({true})))
      << "pass-through never switched on: " << state_->enabled.load() << " " << seen();

  // Pointer out of the way first (the page hears nothing of it now), then the window manager moves the window.
  const bool to_right = placed.x < 1280 / 2 - 230;
  const Point target{to_right ? placed.x + 480 : placed.x - 480, placed.y + 40};
  std::printf("placed at %s, moved to %s while pass-through is on\n", at(placed).c_str(), at(target).c_str());
  xdotool("mousemove " + at({to_right ? 1279 : 0, 1023}));
  xdotool("windowmove " + std::to_string(h().xid("tillet")) + " " + at(target));
  Point moved;
  ASSERT_TRUE(h().pump_until(
      [&] {
        moved = window_origin();
        return moved.x == target.x && moved.y == target.y;
      },
      30s))
      << "the window manager did not move the window to " << at(target) << ": it is at " << at(moved);
  EXPECT_TRUE(state_->enabled.load()) << "the move switched pass-through off";
  const auto shot = shell::testing::output_dir() / "clickthrough-moved-window.png";
  (void)run_command("import -window root '" + shot.string() + "'");

  // Over the tick box where it is now: the watcher switches pass-through off and a click ticks the item.
  xdotool("mousemove " + at({moved.x + tick.x, moved.y + tick.y}));
  ASSERT_TRUE(wait_until_clicks_go(false, Json::array({true, false})))
      << "the watcher did not switch pass-through off over the moved window's tick box: " << state_->enabled.load()
      << " " << seen();
  xdotool("click 1");
  EXPECT_TRUE(h().pump_until([&] { return tick_label_at(tick) == "\"Mark not done\""; }, 30s))
      << "the tick did not register: " << tick_label_at(tick);
  EXPECT_EQ(clicks_below(), 0);
}

}  // namespace
}  // namespace host
