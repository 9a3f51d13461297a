// A screen without a compositing manager (Xvfb + openbox alone): the program's window is cut to the printer and
// the paper, so the desktop shows, and takes the clicks, everywhere else; once a compositing manager (xcompmgr)
// starts the window is whole again, and cut again when it stops. The desktop is a window of this test of one
// colour that counts the presses it gets.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "clickthrough/click_through.h"
#include "host/testing/start_program.h"
#include "program_window.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using shell::testing::run_command;

struct Point {
  int x;
  int y;
};

class Uncomposited : public ProgramWindow, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default())) << "run without a compositing manager";
    desktop_.emplace();
    ASSERT_TRUE(desktop_->shown());

    auto started = host::testing::start_program();
    ASSERT_TRUE(started.ok()) << started.error();
    harness_ = std::move(started).value();
    ASSERT_NO_FATAL_FAILURE(wait_shown());
    ASSERT_TRUE(wait_for("document.querySelectorAll('[aria-label=\"Mark done\"]').length > 0", 30s));
    ASSERT_NO_FATAL_FAILURE(settle());
    h().pump_for(300ms);
    eval(R"(
      window.__presses = 0;
      const keep = (e) => { if (!window.__letThrough) e.stopPropagation(); };
      addEventListener('mousedown', (e) => { window.__presses += 1; keep(e); }, true);
      for (const t of ['pointerdown', 'click']) addEventListener(t, keep, true);
      return true;)");
  }

  void TearDown() override {
    harness_.reset();
    if (compositor_ > 0) (void)run_command("kill " + std::to_string(compositor_));
    desktop_.reset();
  }

  // The colour at a window point on the screen, as "r,g,b" (0-255).
  std::string colour_at(Point p) {
    const auto [x, y] = origin();
    const auto out = run_pumping("import -window root -crop 1x1+" + std::to_string(x + p.x) + "+" +
                                 std::to_string(y + p.y) + " -depth 8 txt:- | tail -n 1");
    const auto open = out.out.find('('), close = out.out.find(')');
    return open == std::string::npos || close == std::string::npos ? out.out
                                                                   : out.out.substr(open + 1, close - open - 1);
  }

  bool desktop_colour(Point p) { return colour_at(p) == DesktopBelow::kColour; }

  // The page is drawn there: neither the desktop nor the black of a transparent pixel without a compositor.
  bool page_drawn(Point p) {
    const std::string colour = colour_at(p);
    return colour != DesktopBelow::kColour && colour != "0,0,0";
  }

  // Points on the printer bar and high, middle and low on the paper.
  std::vector<Point> drawn_points() {
    const Json points = eval(
        "const b = document.querySelector('.printer').getBoundingClientRect();"
        "const p = document.querySelector('.paper-shadow').getBoundingClientRect();"
        "const x = Math.round(p.left + p.width / 2);"
        "return [[Math.round(b.left + 30), Math.round(b.top + b.height / 2)], [x, Math.round(p.top + 40)],"
        "        [x, Math.round(p.top + p.height / 2)], [x, Math.round(p.bottom - 30)]];");
    std::vector<Point> list;
    for (const auto& p : points) list.push_back({p[0].get<int>(), p[1].get<int>()});
    return list;
  }

  void expect_page_drawn(const std::string& when) {
    for (Point p : drawn_points()) {
      EXPECT_TRUE(page_drawn(p)) << when << ": the page is not drawn at " << p.x << "," << p.y << ": " << colour_at(p);
    }
  }

  Point paper_middle() {
    const Json box = eval(
        "const r = document.querySelector('.paper-shadow').getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
    return {box[0].get<int>(), box[1].get<int>()};
  }

  // Clicks at a window point; where the press went: "desktop", "page" or "nowhere".
  std::string click_at(Point p) {
    const auto [x, y] = origin();
    xdotool("mousemove " + std::to_string(x + p.x) + " " + std::to_string(y + p.y));
    xdotool("mousemove " + std::to_string(x + p.x + 1) + " " + std::to_string(y + p.y));
    h().pump_for(100ms);
    const int desktop0 = desktop_->presses();
    const int page0 = eval("return window.__presses;").get<int>();
    xdotool("click 1");
    int page = page0;
    h().pump_until(
        [&] {
          page = eval("return window.__presses;").get<int>();
          return desktop_->presses() != desktop0 || page != page0;
        },
        5s);
    return desktop_->presses() != desktop0 ? "desktop" : page != page0 ? "page" : "nowhere";
  }

  // Whether the window carries a bounding shape of its own (xwininfo says "No window shape defined" otherwise).
  bool window_shaped() {
    const auto out = run_command("xwininfo -shape -id " + std::to_string(h().xid("tillet")));
    return out.out.find("No window shape defined") == std::string::npos &&
           out.out.find("Window shape extents") != std::string::npos;
  }

  std::optional<DesktopBelow> desktop_;
  int compositor_ = -1;
};

// Left of the paper, in the middle of the window's height: a transparent part.
constexpr Point kBeside{20, 430};
// Below the paper, near the window's bottom.
constexpr Point kUnder{230, 840};

TEST_F(Uncomposited, TheDesktopShowsAndTakesClicksWhereThePaperIsNot) {
  const Point paper = paper_middle();
  (void)grab_screen(shell::testing::output_dir() / "uncomposited-window.png");
  EXPECT_TRUE(desktop_colour(kBeside)) << "beside the paper: " << colour_at(kBeside);
  EXPECT_TRUE(desktop_colour(kUnder)) << "under the paper: " << colour_at(kUnder);
  EXPECT_FALSE(desktop_colour(paper)) << "the paper does not show";
  expect_page_drawn("at the start");
  EXPECT_EQ(click_at(kBeside), "desktop");
  EXPECT_EQ(click_at(paper), "page");

  // Folded away: the paper's place shows the desktop; unfolded, the paper again.
  const auto fold = [&] {
    eval(
        "window.__letThrough = true; document.querySelector('.fold-toggle').click();"
        "window.__letThrough = false; return true;");
  };
  fold();
  ASSERT_TRUE(wait_for("document.querySelector('.stage-paper[data-folded]')", 10s));
  ASSERT_NO_FATAL_FAILURE(settle());
  h().pump_for(300ms);
  (void)grab_screen(shell::testing::output_dir() / "uncomposited-folded.png");
  EXPECT_TRUE(desktop_colour(paper)) << "the folded paper's place: " << colour_at(paper);
  fold();
  ASSERT_TRUE(wait_for("!document.querySelector('.stage-paper[data-folded]')", 10s));
  ASSERT_NO_FATAL_FAILURE(settle());
  h().pump_for(300ms);
  EXPECT_FALSE(desktop_colour(paper)) << "the unfolded paper does not show";
  expect_page_drawn("unfolded");

  // The printer's menu pops up from a right-click on the bar and goes with Escape.
  const Json bar = eval(
      "const r = document.querySelector('.printer').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2 - 100), Math.round(r.top + r.height / 2)];");
  const Point on_bar{bar[0].get<int>(), bar[1].get<int>()};
  // The program's and this test's windows shown on the screen; the menu is one more while it is open.
  const auto shown_windows = [] {
    GList* all = gtk_window_list_toplevels();
    int shown = 0;
    for (GList* w = all; w; w = w->next) shown += gtk_widget_get_mapped(GTK_WIDGET(w->data)) ? 1 : 0;
    g_list_free(all);
    return shown;
  };
  const int windows = shown_windows();
  {
    const auto [x, y] = origin();
    xdotool("mousemove " + std::to_string(x + on_bar.x) + " " + std::to_string(y + on_bar.y));
    h().pump_for(100ms);
    xdotool("click 3");
  }
  EXPECT_TRUE(h().pump_until([&] { return shown_windows() > windows; }, 10s)) << "no menu popped up";
  (void)run_pumping("import -window root '" + (shell::testing::output_dir() / "uncomposited-menu.png").string() + "'");
  xdotool("key Escape");
  EXPECT_TRUE(h().pump_until([&] { return shown_windows() == windows; }, 10s)) << "the menu stayed";

  // A drag by the bar moves the window, which stays cut to its parts.
  const auto [x0, y0] = origin();
  eval("window.__letThrough = true; return true;");
  xdotool("mousemove " + std::to_string(x0 + on_bar.x) + " " + std::to_string(y0 + on_bar.y));
  h().pump_for(100ms);
  xdotool("mousedown 1");
  for (int i = 1; i <= 10; ++i) {
    xdotool("mousemove " + std::to_string(x0 + on_bar.x + 8 * i) + " " + std::to_string(y0 + on_bar.y + 5 * i));
    h().pump_for(40ms);
  }
  h().pump_for(300ms);
  xdotool("mouseup 1");
  eval("window.__letThrough = false; return true;");
  ASSERT_TRUE(h().pump_until([&] { return origin() != std::pair{x0, y0}; }, 10s)) << "the drag did not move the window";
  h().pump_for(500ms);
  (void)grab_screen(shell::testing::output_dir() / "uncomposited-dragged.png");
  EXPECT_TRUE(desktop_colour(kBeside)) << "beside the paper after the drag: " << colour_at(kBeside);
  expect_page_drawn("after the drag");
  EXPECT_EQ(click_at(kBeside), "desktop");
  EXPECT_EQ(click_at(paper), "page");
}

TEST_F(Uncomposited, TheWindowIsWholeWhileACompositingManagerRuns) {
  const Point paper = paper_middle();
  // A compositing manager starts: the window is whole (its transparent parts are composited), and cut again
  // once it stops.
  EXPECT_TRUE(window_shaped());
  compositor_ = std::stoi(run_command("xcompmgr >/dev/null 2>&1 & echo $!").out);
  ASSERT_TRUE(h().pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) != 0; }, 10s));
  h().pump_for(500ms);
  EXPECT_FALSE(window_shaped()) << "still cut under a compositing manager";
  EXPECT_TRUE(desktop_colour(kBeside)) << "composited, beside the paper: " << colour_at(kBeside);
  EXPECT_EQ(click_at(kBeside), "desktop");
  EXPECT_EQ(click_at(paper), "page");
  (void)run_command("kill " + std::to_string(compositor_));
  compositor_ = -1;
  ASSERT_TRUE(h().pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) == 0; }, 10s));
  h().pump_for(500ms);
  EXPECT_TRUE(window_shaped()) << "not cut again once the compositing manager stopped";
  EXPECT_TRUE(desktop_colour(kBeside)) << "beside the paper again: " << colour_at(kBeside);
  expect_page_drawn("without a compositing manager again");
  EXPECT_EQ(click_at(kBeside), "desktop");
  EXPECT_EQ(click_at(paper), "page");
}

}  // namespace
}  // namespace host
