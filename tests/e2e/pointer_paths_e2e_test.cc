// Where a click lands after the pointer got there: the real program in-process under Xvfb + openbox + xcompmgr,
// above a window that records the clicks it receives. Many pointer paths (jumps, slow moves, rests long
// enough for a tooltip, across the paper's edges, over the printer, during a fold, the print-out and the ball's
// flight, after the printer's menu and after a drag of the window) each end in a real click (xdotool): one on the
// paper or the printer must reach the page, one on a transparent part the window below, once the cursor watcher
// has had its one period. What lies under the pointer is what the page's own hit test finds there.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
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

std::string at(Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// The watcher's one period, the X server's shape change and the page's answer to a move.
constexpr auto kOnePoll = 100ms;

// In the page: counts the presses that reach it and keeps them from the page's own handlers (a click on a tick box
// or a row would change the list under the next path). Presses on the printer's buttons are kept too. A press is
// counted by its mousedown: the first press after a drag of the window comes as a pointermove with a button held,
// not as a pointerdown, since the engine never saw the release that the window manager took.
constexpr char kRecordPresses[] = R"(
  if (!window.__presses) {
    window.__presses = 0;
    const keep = (e) => { if (window.__keepPresses) e.stopPropagation(); };
    addEventListener('mousedown', (e) => { window.__presses += 1; keep(e); }, true);
    for (const type of ['pointerdown', 'click', 'dblclick', 'auxclick']) addEventListener(type, keep, true);
  }
  window.__keepPresses = true;
  return true;)";

// What the page finds at a page point: "page" for the printer, the paper, the ball or the scrunch button (an
// element there or an ancestor of it is one of them), "below" for anything else.
std::string hit_script(Point p) {
  return "const e = document.elementFromPoint(" + std::to_string(p.x) + ", " + std::to_string(p.y) +
         "); return e && e.closest('.printer, .paper-shadow, .ball-grip, .toss, .notice') ? 'page' : 'below';";
}

class PointerPaths : public ProgramWindow, public ::testing::Test {
 protected:
  void SetUp() override {
    // The window below, counting the presses it gets.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    below_.emplace();
    ASSERT_TRUE(below_->shown());

    auto started = host::testing::start_program();
    ASSERT_TRUE(started.ok()) << started.error();
    harness_ = std::move(started).value();
    ASSERT_NO_FATAL_FAILURE(wait_shown());
    state_ = clickthrough::find_click_through(h().app().state());
    ASSERT_NE(state_, nullptr);
    ASSERT_TRUE(wait_for("document.querySelectorAll('[aria-label=\"Mark done\"]').length > 0", 30s));
    record_presses();
  }

  void TearDown() override {
    std::printf("%d clicks checked, %d of them on the page\n", checked_, on_page_);
    harness_.reset();
    below_.reset();
  }

  void record_presses() { eval(kRecordPresses); }

  int presses_on_page() {
    const Json n = eval("return window.__presses ?? 0;");
    return n.is_number() ? n.get<int>() : -1;
  }

  std::string regions_text() {
    std::lock_guard lock(state_->regions_mu);
    std::string text;
    for (const auto& r : state_->regions) {
      text += "[" + std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.w)) + "x" +
              std::to_string(int(r.h)) + "] ";
    }
    return text;
  }

  // The screen point of a page point, with the window where it is now.
  Point screen(Point page) {
    const auto [x, y] = origin();
    return {x + page.x, y + page.y};
  }

  // The middle of the first element `selector` finds, in page pixels; fails the test when there is none.
  Point middle_of(const std::string& selector) {
    const Json box = eval("const e = document.querySelector('" + selector +
                          "'); if (!e) return null; const r = e.getBoundingClientRect();"
                          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
    EXPECT_TRUE(box.is_array()) << "no " << selector;
    return box.is_array() ? Point{box[0].get<int>(), box[1].get<int>()} : Point{0, 0};
  }

  // The paper's box, in page pixels: left, top, right, bottom.
  std::vector<int> paper_box() {
    const Json box = eval(
        "const r = document.querySelector('.paper-shadow').getBoundingClientRect();"
        "return [Math.ceil(r.left), Math.ceil(r.top), Math.floor(r.right), Math.floor(r.bottom)];");
    EXPECT_TRUE(box.is_array());
    return box.is_array() ? box.get<std::vector<int>>() : std::vector<int>{0, 0, 0, 0};
  }

  // Moves the pointer along `path` (page points), pausing `pause` after each step.
  void move_along(const std::vector<Point>& path, std::chrono::milliseconds pause = 0ms) {
    for (Point p : path) {
      xdotool("mousemove " + at(screen(p)));
      if (pause > 0ms) h().pump_for(pause);
    }
  }

  // A straight path from `from` to `to` in steps of about `step` pixels, both ends included.
  static std::vector<Point> line(Point from, Point to, int step) {
    const int dx = to.x - from.x, dy = to.y - from.y;
    const int n = std::max(1, std::max(std::abs(dx), std::abs(dy)) / std::max(1, step));
    std::vector<Point> path;
    for (int i = 0; i <= n; ++i) path.push_back({from.x + dx * i / n, from.y + dy * i / n});
    return path;
  }

  // Clicks where the pointer is, after the watcher's one period, and checks that the click reached what lies
  // there: the page, or the window below. While the page moves (`moving`), a click whose place changed between
  // just before and just after it is not judged.
  void click_here(Point page, const std::string& path_name, bool moving = false) {
    // Two clicks close in time and place would be a double click (the printer bar would maximise the window).
    const auto since = std::chrono::steady_clock::now() - last_click_;
    const bool near = std::abs(page.x - last_at_.x) < 10 && std::abs(page.y - last_at_.y) < 10;
    if (near && since < 600ms) h().pump_for(std::chrono::duration_cast<std::chrono::milliseconds>(600ms - since));
    h().pump_for(kOnePoll);
    const std::string before = eval(hit_script(page)).get<std::string>();
    const int below0 = below_->presses();
    const int page0 = presses_on_page();
    const bool enabled = state_->enabled.load();
    xdotool("click 1");
    last_click_ = std::chrono::steady_clock::now();
    last_at_ = page;
    int below = below0, pressed = page0;
    h().pump_until(
        [&] {
          below = below_->presses();
          pressed = presses_on_page();
          return below != below0 || pressed != page0;
        },
        5s);
    const std::string after = eval(hit_script(page)).get<std::string>();
    const std::string went = below != below0 ? "below" : pressed != page0 ? "page" : "nowhere";
    if (moving && before != after) return;
    ++checked_;
    if (before == "page") ++on_page_;
    EXPECT_EQ(went, before) << path_name << ": the click at page point " << at(page) << " went " << went << ", over "
                            << before << " (pass-through was " << (enabled ? "on" : "off")
                            << " before the click; regions " << regions_text() << ")";
    if (went != before) {
      const auto shot = shell::testing::output_dir() / ("pointer-paths-" + std::to_string(failures_++) + ".png");
      (void)grab_screen(shot);
    }
  }

  // A click the page handles as a user's would (the press recorder lets it through).
  void press_for_real(Point page) {
    eval("window.__keepPresses = false; return true;");
    move_along({page, {page.x + 1, page.y}}, 30ms);
    h().pump_for(kOnePoll);
    xdotool("click 1");
    h().pump_for(100ms);
    eval("window.__keepPresses = true; return true;");
    last_click_ = std::chrono::steady_clock::now();
    last_at_ = page;
  }

  // Jumps from each kind of place to each other kind and clicks, while the page may be moving.
  void jumps(const std::string& when, bool moving, int per_kind = 1) {
    const Targets t = targets();
    const std::vector<const std::vector<Point>*> kinds = {&t.paper, &t.printer, &t.clear};
    for (const auto* from : kinds) {
      for (const auto* to : kinds) {
        for (int i = 0; i < per_kind; ++i) {
          const Point a = (*from)[(i * 3) % from->size()], b = (*to)[(i * 5 + 1) % to->size()];
          move_along({a, {a.x + 1, a.y + 1}}, 20ms);
          move_along({b});
          click_here(b, when + ": jump from " + at(a) + " to " + at(b), moving);
        }
      }
    }
  }

  // Whether an animation is running in the page.
  bool animating() {
    return eval("return document.getAnimations().some((a) => a.pending || a.playState === 'running');") == Json(true);
  }

  // From a transparent part below the paper slowly up onto its foot, and a click there: the first path after the
  // paper printed out, before any click could make the page report again.
  void onto_the_foot(const std::string& when) {
    const auto box = paper_box();
    const Point from{(box[0] + box[2]) / 2 + 30, box[3] + 40}, to{from.x, box[3] - 2};
    move_along({from, {from.x + 1, from.y}}, 30ms);
    move_along(line(from, to, 2), 8ms);
    click_here(to, when + ": slow move up onto the paper's foot at " + at(to));
  }

  // Points to jump between, by kind: on rows, on the bare paper, near the paper's edges inside and outside, on
  // the printer bar, and on transparent parts around the paper.
  struct Targets {
    std::vector<Point> paper, printer, clear;
  };
  Targets targets() {
    Targets t;
    const auto box = paper_box();
    const int l = box[0], top = box[1], r = box[2], b = box[3];
    const Json rows = eval(
        "return [...document.querySelectorAll('.paper-shadow li, .paper-shadow [aria-label=\"Mark done\"]')]"
        ".slice(0, 6).map((e) => { const r = e.getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; });");
    for (const auto& p : rows) t.paper.push_back({p[0].get<int>(), p[1].get<int>()});
    t.paper.push_back({(l + r) / 2, (top + b) / 2});
    t.paper.push_back({l + 3, (top + b) / 2});
    t.paper.push_back({r - 3, top + 200});
    t.paper.push_back({(l + r) / 2, b - 14});
    t.printer.push_back(middle_of(".printer"));
    const Point bar = middle_of(".printer");
    t.printer.push_back({bar.x - 120, bar.y});
    t.printer.push_back({bar.x + 90, bar.y});
    t.clear.push_back({l - 20, (top + b) / 2});
    t.clear.push_back({r + 20, top + 100});
    t.clear.push_back({(l + r) / 2, b + 30});
    t.clear.push_back({l - 10, b + 100});
    t.clear.push_back({r + 25, 840});
    return t;
  }

  std::optional<DesktopBelow> below_;
  clickthrough::ClickThrough* state_ = nullptr;
  std::chrono::steady_clock::time_point last_click_{};
  Point last_at_{-100, -100};
  int checked_ = 0, on_page_ = 0, failures_ = 0;
};

// Jumps in one move between every kind of place, slow moves across the paper's edges, and rests on the
// printer's buttons long enough for their tooltips, each followed by a click.
TEST_F(PointerPaths, JumpsSlowMovesAndRestsEndInClicksThatLandWhereThePointerIs) {
  ASSERT_NO_FATAL_FAILURE(settle());
  onto_the_foot("printed out at the start");
  const Targets t = targets();
  std::vector<std::pair<std::string, std::vector<Point>>> kinds = {{"paper", t.paper},
                                                                   {"printer", t.printer},
                                                                   {"clear", t.clear}};

  // Every kind to every kind, in one jump.
  for (const auto& [from_name, from] : kinds) {
    for (const auto& [to_name, to] : kinds) {
      for (std::size_t i = 0; i < to.size(); i += 2) {
        const Point a = from[i % from.size()], b = to[i];
        move_along({a, {a.x + 1, a.y + 1}}, 30ms);
        move_along({b});
        click_here(b, "jump from " + from_name + " to " + to_name);
      }
    }
  }

  // Slow moves from a transparent part onto the paper and the printer, and off them again, crossing the edge.
  const auto box = paper_box();
  const int l = box[0], top = box[1], r = box[2], b = box[3];
  const Point bar = middle_of(".printer");
  const std::vector<std::pair<Point, Point>> crossings = {{{l - 30, top + 150}, {l + 6, top + 150}},
                                                          {{r + 30, top + 250}, {r - 6, top + 250}},
                                                          {{(l + r) / 2, b + 40}, {(l + r) / 2, b - 6}},
                                                          {{l + 6, top + 300}, {l - 30, top + 300}},
                                                          {{(l + r) / 2, b - 6}, {(l + r) / 2, b + 40}},
                                                          {{bar.x - 150, bar.y + 60}, {bar.x - 150, bar.y}},
                                                          {{(l + r) / 2 + 20, b + 40}, {(l + r) / 2 + 20, b - 2}},
                                                          {{r + 30, b - 3}, {r - 2, b - 3}}};
  for (const auto& [from, to] : crossings) {
    move_along({from, {from.x + 1, from.y}}, 30ms);
    move_along(line(from, to, 2), 8ms);
    click_here(to, "slow move from " + at(from) + " to " + at(to));
  }

  // Rests on the printer's buttons until their tooltips show, then one jump onto a row, the paper, the bar or a
  // transparent part; and a quick flick there as a hand makes it, through the tooltip on its way.
  for (const char* button : {".power", ".fold-toggle"}) {
    for (const std::vector<Point>* to : {&t.paper, &t.clear, &t.printer}) {
      for (Point target : {(*to)[0], to->back()}) {
        for (const bool flick : {false, true}) {
          const Point rest = middle_of(button);
          move_along({{rest.x - 1, rest.y}, rest}, 20ms);
          h().pump_for(1200ms);
          if (flick) {
            move_along(line(rest, target, 25), 4ms);
          } else {
            move_along({target});
          }
          click_here(target,
                     std::string("rest on ") + button + (flick ? " then a flick to " : " then jump to ") + at(target));
        }
      }
    }
  }
}

// After the printer's menu was shown and closed, after a drag of the window, during a fold and an unfold, and
// during the ball's flight and the new tillet's print-out.
TEST_F(PointerPaths, AfterTheMenuAndADragAndWhileThePaperAndTheBallMove) {
  ASSERT_NO_FATAL_FAILURE(settle());

  // The printer's menu, opened by a right-click on the bar and closed with Escape.
  const Point bar = middle_of(".printer");
  move_along({{bar.x - 100, bar.y}, {bar.x - 101, bar.y}}, 30ms);
  xdotool("click 3");
  h().pump_for(800ms);
  xdotool("key Escape");
  h().pump_for(300ms);
  jumps("after the menu", false, 2);

  // A drag of the window by its printer bar.
  const auto [x0, y0] = origin();
  eval("window.__keepPresses = false; return true;");
  move_along({{bar.x - 100, bar.y}, {bar.x - 101, bar.y}}, 30ms);
  xdotool("mousedown 1");
  for (int i = 1; i <= 10; ++i) {
    xdotool("mousemove " + at({x0 + bar.x - 101 + 6 * i, y0 + bar.y + 4 * i}));
    h().pump_for(40ms);
  }
  h().pump_for(300ms);
  xdotool("mouseup 1");
  eval("window.__keepPresses = true; return true;");
  ASSERT_TRUE(h().pump_until([&] { return origin() != std::pair{x0, y0}; }, 10s)) << "the drag did not move the window";
  h().pump_for(300ms);
  last_click_ = std::chrono::steady_clock::now();
  {
    // First over a transparent part, then the rest.
    const Targets t = targets();
    move_along({t.paper[0], {t.paper[0].x + 1, t.paper[0].y}}, 30ms);
    move_along({t.clear[0]});
    click_here(t.clear[0], "after a drag: jump from the paper to a transparent part");
  }
  jumps("after a drag", false, 2);

  // A fold and an unfold, with clicks while the paper moves, and once it is folded away.
  press_for_real(middle_of(".fold-toggle"));
  for (int i = 0; i < 3 && animating(); ++i) jumps("during the fold", true);
  ASSERT_TRUE(wait_for("document.querySelector('.stage-paper[data-folded]')", 10s));
  ASSERT_NO_FATAL_FAILURE(settle());
  jumps("folded", false);
  press_for_real(middle_of(".fold-toggle"));
  ASSERT_NO_FATAL_FAILURE(settle());
  onto_the_foot("unfolded");
  // Again, with clicks while the paper prints out.
  press_for_real(middle_of(".fold-toggle"));
  ASSERT_TRUE(wait_for("document.querySelector('.stage-paper[data-folded]')", 10s));
  ASSERT_NO_FATAL_FAILURE(settle());
  press_for_real(middle_of(".fold-toggle"));
  for (int i = 0; i < 3 && animating(); ++i) jumps("during the unfold", true);
  ASSERT_NO_FATAL_FAILURE(settle());
  jumps("unfolded", false);

  // Every item ticked, the paper scrunched into a ball and the ball thrown: clicks during its flight and the
  // new tillet's print-out.
  for (;;) {
    const Json box = eval(
        "const b = document.querySelector('[aria-label=\"Mark done\"]'); if (!b) return null;"
        "const r = b.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / "
        "2)];");
    if (!box.is_array()) break;
    press_for_real({box[0].get<int>(), box[1].get<int>()});
    h().pump_for(300ms);
  }
  ASSERT_TRUE(wait_for("document.querySelector('.toss')", 10s)) << "no scrunch button once every item is done";
  ASSERT_NO_FATAL_FAILURE(settle());
  press_for_real(middle_of(".toss"));
  ASSERT_TRUE(wait_for("document.querySelector('.ball-grip')", 10s)) << "no ball";
  ASSERT_NO_FATAL_FAILURE(settle());
  jumps("the ball at rest", false);
  const Point ball = middle_of(".ball-grip");
  eval("window.__keepPresses = false; return true;");
  move_along({{ball.x, ball.y}, {ball.x + 1, ball.y}}, 30ms);
  xdotool("mousedown 1");
  for (int i = 1; i <= 8; ++i) {
    xdotool("mousemove " + at(screen({ball.x + 1 + 8 * i, ball.y - 6 * i})));
    h().pump_for(15ms);
  }
  xdotool("mouseup 1");
  eval("window.__keepPresses = true; return true;");
  last_click_ = std::chrono::steady_clock::now();
  for (int i = 0; i < 4 && animating(); ++i) jumps("during the flight and the print-out", true);
  ASSERT_TRUE(wait_for("!document.querySelector('.ball-grip') && document.querySelector('.paper-shadow')", 10s));
  ASSERT_NO_FATAL_FAILURE(settle());
  jumps("the new tillet", false, 2);
}

}  // namespace
}  // namespace host
