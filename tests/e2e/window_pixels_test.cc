// What a composited desktop shows of the real program's window (Xvfb, openbox, xcompmgr). Once the page turns a
// part of it transparent again, that part shows what lies below, and nothing of the old picture remains. And the
// page's styles come out in the engine that ships as they are meant to, where Chromium cannot vouch for them: the
// line through a done item, whole crosses at the ends of the stitched lines, emoji in colour, rows cut off below
// the stitch when the list scrolls, the scripts of the world's languages drawn as letters, a long notice within
// the paper. And on a screen shorter than the window (the cases SmallScreen), the whole sheet shows and every row
// can be scrolled into view. The program runs in-process, as run_app configures it, above a window of one known
// colour that counts the clicks it receives. Each case starts the program afresh on a saved list of its own; the
// expected areas come from the page's layout. Screenshots of the screen and of the window go to the test output
// folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program_window.h"
#include "shell/testing/harness.h"
#include "store/testing/temp_data_home.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;

// The window below: a colour that nothing on the page draws.
constexpr int kBelow[3] = {0x1e, 0x5a, 0xd2};
// Per channel: the page's soft shadows fade into the background within a few units.
constexpr int kTolerance = 18;
// How far the paper's drop shadow reaches below the paper's box.
constexpr double kShadowReach = 28;
constexpr double kBallReach = 14;  // the ball's cast shadow and its pop beyond the grip's box
// Grey level below which a pixel on the paper counts as ink (the paper, grain and vignette included, is lighter).
constexpr int kPaperLight = 230;
// How far apart (from 0 to 1, best_match) a place may be from a missing character's box and still be one.
constexpr double kBoxApart = 0.22;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  Rect grown(double d) const { return {x - d, y - d, w + 2 * d, h + 2 * d}; }
  bool contains(double px, double py) const { return px >= x && px < right() && py >= y && py < bottom(); }
  bool intersects(const Rect& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
  std::string text() const {
    char out[96];
    std::snprintf(out, sizeof out, "%.0fx%.0f+%.0f+%.0f", w, h, x, y);
    return out;
  }
};

std::optional<Rect> to_rect(const Json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  return Rect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

// Rects of the given size centred at steps along a straight path: where a moving ball has been.
std::vector<Rect> along(double x0, double y0, double x1, double y1, double size) {
  std::vector<Rect> out;
  const double length = std::hypot(x1 - x0, y1 - y0);
  const int steps = std::max(1, int(length / 16));
  for (int i = 0; i <= steps; ++i) {
    const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    out.push_back({x - size / 2, y - size / 2, size, size});
  }
  return out;
}

// A list as the program saves it, started now (so that no roll-over replaces it).
std::string list_text(const std::vector<std::pair<std::string, bool>>& items, bool folded) {
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&t));
  Json list_items = Json::array();
  bool all_done = !items.empty();
  for (std::size_t i = 0; i < items.size(); ++i) {
    all_done = all_done && items[i].second;
    list_items.push_back({{"id", "p" + std::to_string(i)},
                          {"text", items[i].first},
                          {"done", items[i].second},
                          {"createdAt", now},
                          {"completedAt", items[i].second ? Json(now) : Json(nullptr)}});
  }
  const Json list = {{"version", 1},
                     {"tillet",
                      {{"id", "pixels"}, {"startedAt", now}, {"celebrated", all_done}, {"items", list_items}}},
                     {"celebrating", false},
                     {"archive", Json::array()},
                     {"past", Json::array()},
                     {"folded", folded}};
  return list.dump();
}

// A page condition: the list shows `n` items.
std::string rows_are(int n) {
  return "document.querySelectorAll('.list .row:not(.composer)').length === " + std::to_string(n);
}

const std::string kLong =
    "ring the landlord about the boiler, the dripping tap in the bathroom and the window that will not shut";

// Long items in several scripts: a full list that scrolls.
const std::vector<std::pair<std::string, bool>> kScripts = {
    {kLong, false},
    {"позвонить бабушке и спросить про рецепт пирога с капустой и яблоками на выходные", false},
    {"買い物：牛乳、卵、パン、りんご、コーヒー豆を忘れずに買ってくること、それから郵便局へ", false},
    {"Ελέγξτε τα εισιτήρια του τρένου και κλείστε ξενοδοχείο για το ταξίδι του Σαββάτου", false},
    {"مراجعة الفواتير الشهرية ودفع فاتورة الكهرباء قبل نهاية الأسبوع القادم بدون تأخير", false},
    {"water the plants and repot the fern that has outgrown its little clay pot by the window", true},
    {"प्रोजेक्ट की रिपोर्ट तैयार करें और सोमवार की बैठक से पहले टीम को भेज दें", false},
    {"book the dentist, renew the library books and post the parcel to aunt margaret", false},
    {"한국어 수업 숙제를 끝내고 단어 카드를 복습하기, 그리고 친구에게 편지 쓰기", false},
};

// Kinds of pixels, as the page's colours come out over the paper (the grain and the vignette shift them a little).
using Rgb = std::array<int, 3>;
// --accent-pink and --accent-dot, also faded.
bool pink(const Rgb& p) { return p[0] - p[1] > 40 && p[2] - p[1] > 5; }
// --accent-teal.
bool teal(const Rgb& p) { return p[1] - p[0] > 35 && p[2] - p[0] > 20; }
// Text ink (--ink, --ink-soft): dark and grey.
bool ink(const Rgb& p) { return std::max({p[0], p[1], p[2]}) < 160 && !pink(p) && !teal(p); }
// Strongly coloured: what a colour emoji draws and no grey text of the page does.
bool vivid(const Rgb& p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60; }

// The widths of the runs of true columns.
std::vector<int> runs(const std::vector<bool>& columns) {
  std::vector<int> out;
  int n = 0;
  for (bool c : columns) {
    if (c) {
      ++n;
    } else if (n > 0) {
      out.push_back(n);
      n = 0;
    }
  }
  if (n > 0) out.push_back(n);
  return out;
}

// How far apart two profiles of ink per column are, from 0 (the same) to 1 (nothing in common): each smoothed
// over neighbouring columns and moved by up to 3 columns onto the other, where they match best.
double profile_distance(const std::vector<long>& a, const std::vector<long>& b) {
  const auto smooth = [](const std::vector<long>& v) {
    std::vector<long> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      out[i] = 2 * v[i] + (i > 0 ? v[i - 1] : 0) + (i + 1 < v.size() ? v[i + 1] : 0);
    }
    return out;
  };
  const std::vector<long> sa = smooth(a), sb = smooth(b);
  const auto at = [](const std::vector<long>& v, long i) { return i >= 0 && i < long(v.size()) ? v[i] : 0; };
  long total = 0;
  for (long x : sa) total += x;
  for (long x : sb) total += x;
  if (total == 0) return 0;
  long best = total;
  for (long shift = -3; shift <= 3; ++shift) {
    long d = 0;
    for (long i = -3; i < long(std::max(sa.size(), sb.size())) + 3; ++i) d += std::abs(at(sa, i) - at(sb, i + shift));
    best = std::min(best, d);
  }
  return double(best) / double(total);
}

// From the first to the last column that holds ink.
int ink_width(const std::vector<long>& profile) {
  constexpr long kInked = 300;
  int first = -1, last = -1;
  for (int i = 0; i < int(profile.size()); ++i) {
    if (profile[i] >= kInked) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

using Grid = std::vector<std::vector<int>>;

// The grid cut down to the rows and columns that hold ink, with a margin of one pixel.
Grid inked_part(const Grid& grid) {
  constexpr int kInked = 40;
  int top = -1, bottom = -1, left = -1, right = -1;
  for (int y = 0; y < int(grid.size()); ++y) {
    for (int x = 0; x < int(grid[y].size()); ++x) {
      if (grid[y][x] < kInked) continue;
      top = top < 0 ? y : top;
      bottom = y;
      left = left < 0 ? x : std::min(left, x);
      right = std::max(right, x);
    }
  }
  if (top < 0) return {};
  Grid out;
  for (int y = std::max(0, top - 1); y <= std::min(int(grid.size()) - 1, bottom + 1); ++y) {
    const int from = std::max(0, left - 1), to = std::min(int(grid[y].size()) - 1, right + 1);
    out.emplace_back(grid[y].begin() + from, grid[y].begin() + to + 1);
  }
  return out;
}

// How far `pattern` is from the part of `image` it matches best, from 0 (the same) to 1 (nothing in common).
double best_match(const Grid& image, const Grid& pattern) {
  if (pattern.empty() || pattern[0].empty()) return 1;
  const int ph = int(pattern.size()), pw = int(pattern[0].size());
  double best = 1;
  for (int oy = 0; oy + ph <= int(image.size()); ++oy) {
    for (int ox = 0; ox + pw <= int(image[oy].size()); ++ox) {
      long apart = 0, total = 0;
      for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw && x < int(pattern[y].size()) && ox + x < int(image[oy + y].size()); ++x) {
          apart += std::abs(pattern[y][x] - image[oy + y][ox + x]);
          total += pattern[y][x] + image[oy + y][ox + x];
        }
      }
      if (total > 0) best = std::min(best, double(apart) / double(total));
    }
  }
  return best;
}

// A screenshot of the composited screen, cropped to the window, in page pixels (the display's scale is 1).
class Shot {
 public:
  explicit Shot(const fs::path& file) : pixbuf_(gdk_pixbuf_new_from_file(file.c_str(), nullptr)) {}
  ~Shot() {
    if (pixbuf_) g_object_unref(pixbuf_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  bool ok() const { return pixbuf_ != nullptr; }

  // Pixels of `area` outside every hole that differ from the window below, and how many were looked at.
  std::pair<long, long> off_background(const Rect& area, const std::vector<Rect>& holes = {}) const {
    long off = 0, seen = 0;
    visit(area, holes, [&](const guchar* p) {
      ++seen;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(p[c]) - kBelow[c]) > kTolerance) {
          ++off;
          break;
        }
      }
    });
    return {off, seen};
  }

  // How many pixels of `area` are of the kind.
  long count(const Rect& area, const std::function<bool(const Rgb&)>& kind) const {
    long n = 0;
    visit(area, {}, [&](const guchar* p) { n += kind({p[0], p[1], p[2]}) ? 1 : 0; });
    return n;
  }

  // For each pixel column of `area`, how much darker than the paper its pixels are, summed.
  std::vector<long> column_darkness(const Rect& area) const {
    std::vector<long> out;
    for (int x = int(std::ceil(area.x)); x < int(std::floor(area.right())); ++x) {
      long n = 0;
      visit({double(x), area.y, 1, area.h}, {},
            [&](const guchar* p) { n += std::max(0, kPaperLight - (p[0] + p[1] + p[2]) / 3); });
      out.push_back(n);
    }
    return out;
  }

  // How much darker than the paper each pixel of `area` is, row by row.
  std::vector<std::vector<int>> darkness(const Rect& area) const {
    std::vector<std::vector<int>> out;
    for (int y = int(std::ceil(area.y)); y < int(std::floor(area.bottom())); ++y) {
      std::vector<int> row;
      visit({area.x, double(y), area.w, 1}, {},
            [&](const guchar* p) { row.push_back(std::max(0, kPaperLight - (p[0] + p[1] + p[2]) / 3)); });
      out.push_back(std::move(row));
    }
    return out;
  }

  // For each pixel column of `area`, whether it holds a pixel of the kind.
  std::vector<bool> columns(const Rect& area, const std::function<bool(const Rgb&)>& kind) const {
    std::vector<bool> out;
    for (int x = int(std::ceil(area.x)); x < int(std::floor(area.right())); ++x) {
      out.push_back(count({double(x), area.y, 1, area.h}, kind) > 0);
    }
    return out;
  }

 private:
  void visit(const Rect& area, const std::vector<Rect>& holes, const std::function<void(const guchar*)>& f) const {
    const int width = gdk_pixbuf_get_width(pixbuf_), height = gdk_pixbuf_get_height(pixbuf_);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf_), channels = gdk_pixbuf_get_n_channels(pixbuf_);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf_);
    const int x0 = std::max(0, int(std::ceil(area.x))), x1 = std::min(width, int(std::floor(area.right())));
    const int y0 = std::max(0, int(std::ceil(area.y))), y1 = std::min(height, int(std::floor(area.bottom())));
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        bool in_hole = false;
        for (const Rect& hole : holes) in_hole = in_hole || hole.contains(x + 0.5, y + 0.5);
        if (!in_hole) f(data + y * stride + x * channels);
      }
    }
  }

  GdkPixbuf* pixbuf_;
};

struct Below {
  GtkWidget* window = nullptr;
  int clicks = 0;
};

gboolean draw_below(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, kBelow[0] / 255.0, kBelow[1] / 255.0, kBelow[2] / 255.0);
  cairo_paint(cr);
  return TRUE;
}

gboolean count_click(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type == GDK_BUTTON_PRESS) ++static_cast<Below*>(data)->clicks;
  return TRUE;
}

class WindowPixels : public ::testing::TestWithParam<std::pair<const char*, void (*)(WindowPixels&)>>,
                     public ProgramWindow {
 public:
  // The window below (GTK runs once the first application is built): the whole screen, on the desktop layer, so
  // it stays under ours whatever has the focus.
  static void show_window_below() {
    if (below_) return;
    below_ = new Below;
    below_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* below = GTK_WINDOW(below_->window);
    gtk_window_set_title(below, "below");
    gtk_window_set_decorated(below, FALSE);
    gtk_window_set_type_hint(below, GDK_WINDOW_TYPE_HINT_DESKTOP);
    gtk_window_set_default_size(below, 1280, 1024);
    gtk_window_move(below, 0, 0);
    gtk_widget_set_app_paintable(below_->window, TRUE);
    gtk_widget_add_events(below_->window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(below_->window, "draw", G_CALLBACK(draw_below), nullptr);
    g_signal_connect(below_->window, "button-press-event", G_CALLBACK(count_click), below_);
    gtk_widget_show_all(below_->window);
  }
  static void TearDownTestSuite() {
    if (below_) gtk_widget_destroy(below_->window);
    delete below_;
    below_ = nullptr;
  }
  // Screenshots are named after the case, and after its suite where the same case runs in several.
  void SetUp() override {
    const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    const std::string instance = suite.substr(0, suite.find('/'));
    name_ = (instance == "Cases" ? "" : instance + "-") + GetParam().first;
  }
  void TearDown() override { harness_.reset(); }

  std::optional<Rect> rect(const std::string& selector) {
    return to_rect(eval("const e = document.querySelector('" + selector +
                        "'); if (!e) return null; const r = e.getBoundingClientRect();"
                        "return [r.x, r.y, r.width, r.height];"));
  }

  Rect must_rect(const std::string& selector) {
    auto found = rect(selector);
    EXPECT_TRUE(found.has_value()) << "no " << selector;
    return found.value_or(Rect{});
  }

  // Where the engine drew the first line of the element's text, or of the part of it that starts with `part`.
  Rect text_rect(const std::string& selector, const std::string& part = "") {
    auto found = to_rect(eval("const e = document.querySelector('" + selector +
                              "'); if (!e || !e.firstChild) return null; const n = e.firstChild;"
                              "const r = document.createRange(); const part = " +
                              Json(part).dump() +
                              "; if (part) { const at = n.data.indexOf(part); if (at < 0) return null;"
                              "r.setStart(n, at); r.setEnd(n, at + part.length); } else r.selectNodeContents(e);"
                              "const b = r.getClientRects()[0]; return b ? [b.x, b.y, b.width, b.height] : null;"));
    EXPECT_TRUE(found.has_value()) << "no text " << part << " in " << selector;
    return found.value_or(Rect{});
  }

  // Whether the X server puts the pointer in our window's input region (else a click goes to the window below).
  bool pointer_in_our_window() {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    return under && gdk_window_get_toplevel(under) == our_gdk_window();
  }

  void move_to(double page_x, double page_y) {
    const auto [x, y] = origin();
    xdotool("mousemove " + std::to_string(x + int(std::lround(page_x))) + " " +
            std::to_string(y + int(std::lround(page_y))));
  }

  // A click on the page element: the pointer goes there, the watcher takes pass-through off over it, then click.
  void click(const std::string& selector) {
    settle();
    const Rect r = must_rect(selector);
    move_to(r.x + r.w / 2, r.y + r.h / 2);
    ASSERT_TRUE(h().pump_until([&] { return pointer_in_our_window(); }, 20s))
        << "the window never took the pointer back over " << selector;
    xdotool("click 1");
  }

  // Starts the program on `text` as its saved list and waits until the page shows `ready` and stands still.
  // Each case starts afresh: a window that once kept stale pixels would spoil the cases after it.
  void load(const std::string& text, const std::string& ready) {
    ASSERT_NO_FATAL_FAILURE(start_on(text));
    show_window_below();
    ASSERT_NO_FATAL_FAILURE(wait_shown());
    ASSERT_TRUE(wait_for("document.querySelector('.stage') && (" + ready + ")")) << "the page did not show " << ready;
    activate();
    settle();
  }

  // Takes screenshots until `problem` finds none (the screen shows the frame drawn last only after the
  // compositing manager repainted) or a deadline passes; the last one stays in the test output, with one of the
  // window itself.
  void expect_screen(const std::string& step, const std::function<std::string(const Shot&)>& problem) {
    const fs::path dir = shell::testing::output_dir();
    const fs::path screen = dir / ("window-pixels-" + name_ + "-" + step + ".png");
    const fs::path window = dir / ("window-pixels-" + name_ + "-" + step + "-window.png");
    std::string found = "no screenshot";
    const auto deadline = std::chrono::steady_clock::now() + 6s;
    do {
      const auto grab = grab_screen(screen);
      if (grab.status != 0) {
        found = "import failed: " + grab.out;
      } else {
        Shot shot(screen);
        found = shot.ok() ? problem(shot) : "the screenshot does not load";
      }
      if (found.empty()) break;
      h().pump_for(150ms);
    } while (std::chrono::steady_clock::now() < deadline);
    (void)run_pumping("import -window " + std::to_string(h().xid("tillet")) + " '" + window.string() + "'");
    EXPECT_EQ(found, "") << step << ": " << screen;
  }

  // The area shows the window below, apart from the holes.
  void expect_clear(const std::string& step, const Rect& area, const std::vector<Rect>& holes = {}) {
    expect_screen(step, [&](const Shot& shot) -> std::string {
      const auto [off, seen] = shot.off_background(area, holes);
      if (seen < 200) return "the area " + area.text() + " is too small to tell (" + std::to_string(seen) + " px)";
      if (off == 0) return "";
      return std::to_string(off) + " of " + std::to_string(seen) + " pixels in " + area.text() +
             " are not the window below";
    });
  }

  void expect_all_clear(const std::string& step, const std::vector<Rect>& areas, const std::vector<Rect>& holes) {
    expect_screen(step, [&](const Shot& shot) -> std::string {
      long off = 0, seen = 0;
      for (const Rect& area : areas) {
        const auto [o, s] = shot.off_background(area, holes);
        off += o;
        seen += s;
      }
      if (seen < 200) return "the path is too short to tell (" + std::to_string(seen) + " px)";
      if (off == 0) return "";
      return std::to_string(off) + " of " + std::to_string(seen) + " pixels along the path are not the window below";
    });
  }

  // The area is covered: at least 90% of it is not the window below.
  void expect_covered(const std::string& step, const Rect& area) {
    expect_screen(step, [&](const Shot& shot) -> std::string {
      const auto [off, seen] = shot.off_background(area);
      if (seen > 0 && off * 10 >= seen * 9) return "";
      return "only " + std::to_string(off) + " of " + std::to_string(seen) + " pixels in " + area.text() +
             " show the page";
    });
  }

  // From a finished list to the ball: the scrunch button, then the crumple.
  void scrunch() {
    ASSERT_NO_FATAL_FAILURE(
        load(list_text({{"water the plants", true}, {kLong, true}, {"post the parcel", true}}, false),
             "document.querySelector('.toss')"));
    ASSERT_NO_FATAL_FAILURE(click(".toss"));
    ASSERT_TRUE(wait_for("document.querySelector('.ball-grip') && document.querySelector('.stage-paper[data-gone]')"));
    settle();
  }

  // Presses the ball and drags it to `to` (page pixels) in small moves, holding the button.
  void drag_ball_to(double to_x, double to_y) {
    const Rect ball = must_rect(".ball-grip");
    const double x0 = ball.x + ball.w / 2, y0 = ball.y + ball.h / 2;
    move_to(x0, y0);
    ASSERT_TRUE(h().pump_until([&] { return pointer_in_our_window(); }, 20s)) << "the ball does not take the pointer";
    xdotool("mousedown 1");
    for (int i = 1; i <= 12; ++i) move_to(x0 + (to_x - x0) * i / 12, y0 + (to_y - y0) * i / 12);
    ASSERT_TRUE(h().pump_until(
        [&] {
          auto now = rect(".ball-grip");
          return now && std::abs(now->x + now->w / 2 - to_x) < 2 && std::abs(now->y + now->h / 2 - to_y) < 2;
        },
        20s))
        << "the ball did not follow the pointer";
    settle();
  }

  std::string name_;
  static Below* below_;
};

Below* WindowPixels::below_ = nullptr;

// ---- the cases ----

void fold(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"water the plants", false}, {kLong, false}, {"post the parcel", false}}, false), rows_are(3)));
  const Rect paper = t.must_rect(".stage-paper");
  const Rect bar = t.must_rect(".printer");
  t.keys("ctrl+shift+f");
  ASSERT_TRUE(t.wait_for("document.querySelector('.stage-paper[data-folded]')")) << "the list did not fold";
  t.settle();
  t.expect_clear("folded", paper, {bar.grown(8)});

  // A click where the paper was reaches the window below.
  const int before = WindowPixels::below_->clicks;
  const double x = paper.x + paper.w / 2, y = paper.y + paper.h / 2;
  t.move_to(x, y);
  t.move_to(x + 3, y + 2);
  ASSERT_TRUE(t.h().pump_until([&] { return !t.pointer_in_our_window(); }, 20s))
      << "the window still takes the pointer where the paper was";
  t.xdotool("click 1");
  EXPECT_TRUE(t.h().pump_until([&] { return WindowPixels::below_->clicks == before + 1; }, 20s))
      << "the window below got " << WindowPixels::below_->clicks - before << " clicks";
}

void unfold(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"water the plants", false}, {kLong, false}, {"post the parcel", false}}, true),
             "document.querySelector('.stage-paper[data-folded]')"));
  t.keys("ctrl+shift+f");
  ASSERT_TRUE(t.wait_for("!document.querySelector('.stage-paper[data-folded]')")) << "the list did not unfold";
  t.settle();
  const Rect paper = t.must_rect(".paper");
  t.expect_covered("unfolded", paper.grown(-10));
}

// Below the paper's new lower edge, down to the old one.
Rect below_new_edge(const Rect& before, const Rect& after) {
  const double top = after.bottom() + kShadowReach;
  return {before.x, top, before.w, before.bottom() + kShadowReach - top};
}

void remove_item(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"water the plants", false}, {"post the parcel", false}, {kLong, false}}, false), rows_are(3)));
  const Rect before = t.must_rect(".stage-paper");
  ASSERT_NO_FATAL_FAILURE(t.click(".list .row:nth-child(3) .row-remove"));
  ASSERT_TRUE(t.wait_for(rows_are(2))) << "the item was not removed";
  t.settle();
  const Rect after = t.must_rect(".stage-paper");
  ASSERT_GT(before.bottom() - after.bottom(), 40) << "the paper hardly got shorter";
  t.expect_clear("removed", below_new_edge(before, after));
}

void undo_add(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"water the plants", false}, {"post the parcel", false}}, false), rows_are(2)));
  ASSERT_NO_FATAL_FAILURE(t.click(".composer textarea"));
  t.xdotool("type --delay 2 '" + kLong + "'");
  t.xdotool("key Return");
  ASSERT_TRUE(t.wait_for(rows_are(3))) << "the item was not added";
  t.settle();
  const Rect before = t.must_rect(".stage-paper");
  t.keys("ctrl+z");
  ASSERT_TRUE(t.wait_for(rows_are(2))) << "the undo did not remove the item";
  t.settle();
  const Rect after = t.must_rect(".stage-paper");
  ASSERT_GT(before.bottom() - after.bottom(), 40) << "the paper hardly got shorter";
  t.expect_clear("undone", below_new_edge(before, after));
}

void new_tillet(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"water the plants", true}, {kLong, true}, {"post the parcel", false}, {kLong + ".", true}},
                       false),
             rows_are(4)));
  const Rect before = t.must_rect(".stage-paper");
  t.keys("ctrl+n");
  // The new tillet takes over the one open item.
  ASSERT_TRUE(t.wait_for(rows_are(1))) << "no new tillet";
  t.settle();
  const Rect after = t.must_rect(".stage-paper");
  t.expect_clear("new-tillet", below_new_edge(before, after));
}

void crumple(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"water the plants", true}, {kLong, true}, {"post the parcel", true}}, false),
             "document.querySelector('.toss')"));
  const Rect paper = t.must_rect(".stage-paper");
  const Rect toss = t.must_rect(".toss");
  const Rect bar = t.must_rect(".printer").grown(8);
  ASSERT_NO_FATAL_FAILURE(t.click(".toss"));
  ASSERT_TRUE(t.wait_for("document.querySelector('.ball-grip') && document.querySelector('.stage-paper[data-gone]')"))
      << "no ball";
  t.settle();
  const Rect ball = t.must_rect(".ball-grip").grown(kBallReach);
  t.expect_clear("ball", paper, {ball, bar});
  t.expect_clear("ball-button", toss, {ball});
}

void drag_ball(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(t.scrunch());
  const Rect home = t.must_rect(".ball-grip");
  const double x0 = home.x + home.w / 2, y0 = home.y + home.h / 2;
  const double x1 = 90, y1 = 700;
  ASSERT_NO_FATAL_FAILURE(t.drag_ball_to(x1, y1));
  const Rect ball = t.must_rect(".ball-grip").grown(kBallReach);
  t.expect_all_clear("dragged", along(x0, y0, x1, y1, home.w), {ball});
  t.xdotool("mouseup 1");
}

void throw_ball(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(t.scrunch());
  const Rect home = t.must_rect(".ball-grip");
  const double x0 = home.x + home.w / 2, y0 = home.y + home.h / 2;
  const double x1 = 90, y1 = 700;
  ASSERT_NO_FATAL_FAILURE(t.drag_ball_to(x1, y1));
  t.xdotool("mouseup 1");
  ASSERT_TRUE(t.wait_for("!document.querySelector('.ball-grip') && !document.querySelector('.stage-paper[data-gone]')"))
      << "the ball was not thrown";
  t.settle();
  // The throw carries on 260 px along the drag (from the paper's middle down to the left) and fades out.
  const Rect paper = t.must_rect(".stage-paper").grown(kShadowReach);
  const Rect bar = t.must_rect(".printer").grown(8);
  const double length = std::hypot(x1 - x0, y1 - y0);
  const double ux = (x1 - x0) / length, uy = (y1 - y0) / length;
  std::vector<Rect> path = along(x1, y1, x1 + ux * 260, y1 + uy * 260, home.w + 2 * kBallReach);
  ASSERT_FALSE(path.front().intersects(paper)) << "the new paper lies where the ball was let go";
  t.expect_all_clear("thrown", path, {paper, bar});
}

void dismiss_notice(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(t.load("{\"version\": 1, \"tillet\": ", "document.querySelector('.notice')"));
  const Rect notice = t.must_rect(".notice");
  const Rect paper = t.must_rect(".stage-paper").grown(kShadowReach);
  ASSERT_FALSE(notice.intersects(paper)) << "the notice lies over the paper";
  t.expect_covered("notice", notice.grown(-4));
  ASSERT_NO_FATAL_FAILURE(t.click(".notice button"));
  ASSERT_TRUE(t.wait_for("!document.querySelector('.notice')")) << "the notice stayed";
  t.settle();
  t.expect_clear("dismissed", notice.grown(4));
}

// A done item's text is struck through in pink: pink in nearly every column of its first line, none in an open
// item's text.
void done_line(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"water the plants", true}, {"post the parcel", false}}, false), rows_are(2)));
  const Rect done = t.text_rect(".row-text[data-done=true]");
  const Rect open = t.text_rect(".row-text[data-done=false]");
  const Rect inner_done{done.x + 2, done.y, done.w - 4, done.h};
  t.expect_screen("done-line", [&](const Shot& shot) -> std::string {
    const std::vector<bool> columns = shot.columns(inner_done, pink);
    const long struck = std::count(columns.begin(), columns.end(), true);
    if (columns.empty()) return "the done text has no width";
    if (struck * 10 < long(columns.size()) * 9) {
      return "pink in only " + std::to_string(struck) + " of " + std::to_string(columns.size()) +
             " columns of the done text " + done.text();
    }
    if (const long p = shot.count(open, pink); p > 0) return std::to_string(p) + " pink pixels in the open text";
    return "";
  });
}

// A long notice, one that tells where a set-aside copy of the list lies in a deep data folder, wraps within the
// paper's sides, its path broken wherever a line ends: all of its text lies within the paper's width, and beside
// the paper the screen shows the window below.
void long_notice(WindowPixels& t) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data_home, nullptr);
  const fs::path deep = fs::path(data_home) / "home" / "alexandra.konstantinopoulou.whitfield" / ".local" / "share";
  fs::create_directories(deep);
  const store::testing::TempDataHome home(deep);
  ASSERT_NO_FATAL_FAILURE(t.load("{\"version\": 1, \"tillet\": ", "document.querySelector('.notice')"));
  const std::string text = t.eval("return document.querySelector('.notice span').textContent;").get<std::string>();
  ASSERT_NE(text.find((home.folder().parent_path() / "org.quillet.tillet" / "tillet.corrupt.").string()),
            std::string::npos)
      << "the notice does not tell where the copy lies: " << text;
  const Rect paper = t.must_rect(".paper");
  const Rect notice = t.must_rect(".notice");
  const Json lines = t.eval(
      "const r = document.createRange(); r.selectNodeContents(document.querySelector('.notice span'));"
      "return Array.from(r.getClientRects(), (b) => [b.x, b.y, b.width, b.height]);");
  ASSERT_TRUE(lines.is_array() && !lines.empty()) << lines.dump();
  for (const Json& line : lines) {
    const Rect r = to_rect(line).value_or(Rect{});
    EXPECT_TRUE(r.x >= paper.x && r.right() <= paper.right())
        << "a line of the notice at " << r.text() << " reaches beyond the paper " << paper.text();
  }
  t.expect_covered("notice", notice.grown(-4));
  const double width = t.eval("return window.innerWidth;").get<double>();
  const std::vector<Rect> holes = {paper.grown(kShadowReach)};
  t.expect_clear("notice-left", {0, notice.y, paper.x - 2, notice.h}, holes);
  t.expect_clear("notice-right", {paper.right() + 2, notice.y, width - paper.right() - 2, notice.h}, holes);
}

// Each stitched line is whole crosses from end to end: the crosses at both ends are as wide as the others.
void stitch_ends(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(t.load(list_text({{"water the plants", false}}, false), rows_are(1)));
  struct Line {
    const char* name;
    Rect area;
    bool (*kind)(const Rgb&);
  };
  const Line lines[] = {{"the pink stitch above the list", t.must_rect(".stitch-above-list").grown(1), pink},
                        {"the teal stitch below the list", t.must_rect(".stitch-below-list").grown(1), teal}};
  t.expect_screen("stitches", [&](const Shot& shot) -> std::string {
    std::string problems;
    for (const Line& line : lines) {
      std::vector<int> crosses = runs(shot.columns(line.area, line.kind));
      if (crosses.size() < 20) {
        problems += std::string(line.name) + " shows " + std::to_string(crosses.size()) + " crosses; ";
        continue;
      }
      std::vector<int> sorted = crosses;
      std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
      const int usual = sorted[sorted.size() / 2];
      if (crosses.front() < usual - 2) {
        problems += std::string(line.name) + " starts with a cut cross (" + std::to_string(crosses.front()) +
                    " px wide, the others " + std::to_string(usual) + "); ";
      }
      if (crosses.back() < usual - 2) {
        problems += std::string(line.name) + " ends in a cut cross (" + std::to_string(crosses.back()) +
                    " px wide, the others " + std::to_string(usual) + "); ";
      }
    }
    return problems;
  });
}

// An emoji in an item draws in colour, not as an empty box or a grey glyph: one that no other font has, and one
// (with its emoji form asked for) that a plain text font also draws. Emoji joined by a zero-width joiner draw as
// the one picture they make together, no wider than a single emoji.
void emoji(WindowPixels& t) {
  const std::vector<std::string> emoji = {"🍎", "❤️", "👩‍💻"};
  ASSERT_NO_FATAL_FAILURE(
      t.load(list_text({{"buy apples 🍎 for grandma ❤️ with 👩‍💻", false}}, false), rows_are(1)));
  std::vector<Rect> places;
  for (const std::string& e : emoji) places.push_back(t.text_rect(".row-text", e));
  t.expect_screen("emoji", [&](const Shot& shot) -> std::string {
    std::string problems;
    for (std::size_t i = 0; i < emoji.size(); ++i) {
      const long coloured = shot.count(places[i], vivid);
      if (coloured < 20) {
        problems += emoji[i] + " at " + places[i].text() + " has " + std::to_string(coloured) + " coloured pixels; ";
      }
    }
    const auto wide = [&](std::size_t i) {
      const std::vector<bool> columns = shot.columns(places[i].grown(2), vivid);
      const auto first = std::find(columns.begin(), columns.end(), true);
      const auto last = std::find(columns.rbegin(), columns.rend(), true);
      return first == columns.end() ? 0L : long(columns.rend() - last) - long(first - columns.begin());
    };
    if (wide(2) * 2 > wide(0) * 3) {
      problems += emoji[2] + " is " + std::to_string(wide(2)) + " px wide, a single emoji " + std::to_string(wide(0)) +
                  " px; ";
    }
    return problems;
  });
}

// Items are drawn as typed. Each pair of rows shows the same words: as the user typed them, and as a reference
// that the engine cannot join or garble (a span ends after every "f", so no ligature can start there; or the text
// without its invisible characters). Each word must put the same ink on the paper in both rows: "fi" and "fl"
// drawn as two letters, not as one glyph that reads as another; zero-width non-joiners and joiners drawing
// nothing and leaving the letters beside them whole. Kerning and the grain make the two differ a little.
void letters_as_typed(WindowPixels& t) {
  struct Pair {
    const char* what;
    std::string typed;
    std::string reference;
    bool split_after_f;  // how the reference row is made
  };
  const std::vector<Pair> pairs = {
      {"fi and fl", "fix five files, fly a flag", "fix five files, fly a flag", true},
      {"ff, ffi and ffl", "office coffee, baffled", "office coffee, baffled", true},
      {"zero-width non-joiner", "a\u200cb ca\u200cb ta\u200cb la\u200cb", "ab cab tab lab", false},
      {"zero-width joiner", "a\u200db ca\u200db ta\u200db la\u200db", "ab cab tab lab", false},
  };
  std::vector<std::pair<std::string, bool>> items;
  Json split = Json::array();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    items.push_back({pairs[i].typed, false});
    items.push_back({pairs[i].reference, false});
    if (pairs[i].split_after_f) split.push_back(2 * i + 1);
  }
  ASSERT_NO_FATAL_FAILURE(t.load(list_text(items, false), rows_are(int(items.size()))));
  // Where the engine laid out each word of each row, once the reference rows are split.
  const Json words = t.eval(
      "const rows = document.querySelectorAll('.list .row:not(.composer) .row-text');"
      "for (const i of " +
      split.dump() +
      ") { const e = rows[i]; const text = e.textContent; e.textContent = '';"
      "for (const piece of text.split(/(?<=f)/)) { const s = document.createElement('span');"
      "s.textContent = piece; e.append(s); } }"
      "const place = (e, k) => { const w = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);"
      "for (let n = w.nextNode(); n; n = w.nextNode()) { if (k <= n.data.length) return [n, k]; k -= n.data.length; }"
      "return null; };"
      "return Array.from(rows, (e) => { const out = []; let at = 0;"
      "for (const word of e.textContent.split(' ')) { const r = document.createRange();"
      "r.setStart(...place(e, at)); r.setEnd(...place(e, at + word.length)); const b = r.getBoundingClientRect();"
      "out.push([b.x, b.y, b.width, b.height]); at += word.length + 1; } return out; });");
  ASSERT_TRUE(words.is_array() && words.size() == items.size()) << words.dump();
  t.settle();
  t.expect_screen("letters", [&](const Shot& shot) -> std::string {
    std::string problems;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const Json& typed = words[2 * i];
      const Json& reference = words[2 * i + 1];
      if (typed.size() != reference.size()) return std::string(pairs[i].what) + ": the rows differ in words";
      for (std::size_t w = 0; w < typed.size(); ++w) {
        const Rect a = to_rect(typed[w]).value_or(Rect{}).grown(2);
        const Rect b = to_rect(reference[w]).value_or(Rect{}).grown(2);
        const std::vector<long> pa = shot.column_darkness(a), pb = shot.column_darkness(b);
        const int wa = ink_width(pa), wb = ink_width(pb);
        const double apart = profile_distance(pa, pb);
        if (wa == 0 || std::abs(wa - wb) > 2 || apart > 0.17) {
          char line[200];
          std::snprintf(line, sizeof line, "%s, word %zu: %d px wide at %s, set apart %d px at %s, ink %.0f%% apart; ",
                        pairs[i].what, w + 1, wa, a.text().c_str(), wb, b.text().c_str(), apart * 100);
          problems += line;
        }
      }
    }
    return problems;
  });
}

// However far the list is scrolled, no row draws into the stitched line above it. The sheet is turned a little,
// so the stitch's box on the screen is a slanted band inside its bounding box: higher at its right end.
void scrolled_list(WindowPixels& t) {
  ASSERT_NO_FATAL_FAILURE(t.load(list_text(kScripts, false), rows_are(int(kScripts.size()))));
  for (int offset : {25, 45, 130, 200}) {
    ASSERT_EQ(t.eval("const l = document.querySelector('.list'); l.scrollTop = " + std::to_string(offset) +
                     "; return l.scrollTop;"),
              Json(offset))
        << "the list does not scroll that far";
    t.settle();
    const Rect box = t.must_rect(".stitch-above-list");
    const double height = t.eval("return document.querySelector('.stitch-above-list').offsetHeight;").get<double>();
    const double rise = box.h - height;
    t.expect_screen("scrolled-" + std::to_string(offset), [&](const Shot& shot) -> std::string {
      long over = 0;
      for (int x = int(std::ceil(box.x + 1)); x < int(std::floor(box.right() - 1)); ++x) {
        const double top = box.y + rise * (box.right() - (x + 0.5)) / box.w;
        over += shot.count({double(x), top + 0.5, 1, height - 1.5}, ink);
      }
      if (over == 0) return "";
      return std::to_string(over) + " pixels of row text on the stitch above the list (scrolled by " +
             std::to_string(offset) + " px)";
    });
  }
}

// The scripts of the world's widely used languages draw as letters, with ink, and none of them as the empty box
// that stands for a character no font has. The last row shows that box for an unassigned code point, side by side
// and apart, so at several sub-pixel offsets; no word may hold a place that looks like one of them.
void scripts(WindowPixels& t) {
  struct Word {
    const char* script;
    std::string text;
  };
  const std::vector<std::vector<Word>> rows = {
      {{"Devanagari", "हिन्दी"}, {"Bengali", "বাংলা"}, {"Tamil", "தமிழ்"}},
      {{"Telugu", "తెలుగు"}, {"Gujarati", "ગુજરાતી"}, {"Gurmukhi", "ਪੰਜਾਬੀ"}},
      {{"Kannada", "ಕನ್ನಡ"}, {"Malayalam", "മലയാളം"}, {"Odia", "ଓଡ଼ିଆ"}},
      {{"Sinhala", "සිංහල"}, {"Thai", "ภาษาไทย"}, {"Lao", "ພາສາລາວ"}},
      {{"Khmer", "ភាសាខ្មែរ"}, {"Myanmar", "မြန်မာ"}, {"Ethiopic", "አማርኛ"}},
      {{"Georgian", "ქართული"}, {"Armenian", "Հայերեն"}, {"Tibetan", "བོད་ཡིག"}},
      {{"Hebrew", "עברית"}, {"Arabic", "العربية"}, {"Cyrillic", "русский"}},
      {{"Greek", "ελληνικά"}, {"Han", "中文"}, {"Hangul", "한국어"}},
  };
  const std::string missing = "\xcd\xb8";  // U+0378, unassigned
  std::vector<std::pair<std::string, bool>> items;
  for (const auto& row : rows) {
    std::string text;
    for (const Word& word : row) text += (text.empty() ? "" : " ") + word.text;
    items.push_back({text, false});
  }
  items.push_back({missing + missing + missing + " " + missing + " " + missing + " " + missing, false});
  ASSERT_NO_FATAL_FAILURE(t.load(list_text(items, false), rows_are(int(items.size()))));
  // One line per row: scrolled to its top, the list shows every word.
  t.eval("document.querySelector('.list').scrollTop = 0; return true;");
  t.settle();
  // Where each word lies, and each character of the last row.
  const Json places = t.eval(
      "const rows = Array.from(document.querySelectorAll('.list .row:not(.composer) .row-text'));"
      "const rect = (n, from, to) => { const r = document.createRange(); r.setStart(n, from); r.setEnd(n, to);"
      "const b = r.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; };"
      "const words = rows.slice(0, -1).map((e) => { const n = e.firstChild; const out = []; let at = 0;"
      "for (const word of n.data.split(' ')) { out.push(rect(n, at, at + word.length)); at += word.length + 1; }"
      "return out; });"
      "const last = rows[rows.length - 1].firstChild;"
      "return [words, Array.from(last.data, (c, i) => c === ' ' ? null : rect(last, i, i + 1)).filter((r) => r)];");
  ASSERT_TRUE(places.is_array() && places.size() == 2 && places[0].size() == rows.size() && places[1].size() == 6)
      << places.dump();
  const Rect list = t.must_rect(".list");
  t.expect_screen("scripts", [&](const Shot& shot) -> std::string {
    std::vector<Grid> patterns;
    for (const Json& at : places[1]) {
      const Rect r = to_rect(at).value_or(Rect{});
      const Rect place{r.x, r.y - 2, r.w, r.h + 4};  // not into the box beside it
      Grid pattern = inked_part(shot.darkness(place));
      if (pattern.size() < 6) return "the missing character at " + place.text() + " draws no box to compare with";
      patterns.push_back(std::move(pattern));
    }
    std::string problems;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (places[0][r].size() != rows[r].size()) return "row " + std::to_string(r + 1) + " is not split into words";
      for (std::size_t w = 0; w < rows[r].size(); ++w) {
        const Rect place = to_rect(places[0][r][w]).value_or(Rect{}).grown(2);
        if (!list.contains(place.x + place.w / 2, place.bottom() - 2)) {
          problems += std::string(rows[r][w].script) + " lies outside the list's box; ";
          continue;
        }
        const long inked = shot.count(place, ink);
        const Grid image = shot.darkness(place);
        double apart = 1;
        for (const Grid& pattern : patterns) apart = std::min(apart, best_match(image, pattern));
        char line[160];
        if (inked < 12) {
          std::snprintf(line, sizeof line, "%s at %s has %ld pixels of ink; ", rows[r][w].script, place.text().c_str(),
                        inked);
          problems += line;
        } else if (apart < kBoxApart) {
          std::snprintf(line, sizeof line, "%s at %s holds a missing character's box (%.0f%% apart); ",
                        rows[r][w].script, place.text().c_str(), apart * 100);
          problems += line;
        }
      }
    }
    return problems;
  });
}

// On a screen smaller than the window (1366x768), a full tillet of nine long items: the whole sheet, from the
// printer to its foot, lies on the screen, and the mouse wheel brings every row whole into view between the
// stitched lines, where its text shows. The program starts above no other window (without a window manager one
// would cover it); the screen's own background shows around the page.
void small_screen(WindowPixels& t) {
  std::vector<std::pair<std::string, bool>> items;
  for (int i = 1; i <= 9; ++i) items.push_back({"item " + std::to_string(i) + ": " + kLong, false});
  ASSERT_NO_FATAL_FAILURE(t.start_on(list_text(items, false)));
  ASSERT_NO_FATAL_FAILURE(t.wait_shown());
  ASSERT_TRUE(t.wait_for(rows_are(9))) << "the list does not show nine items";
  t.settle();
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(), t.our_gdk_window()), &screen);
  ASSERT_TRUE(screen.width == 1366 && screen.height == 768)
      << "the screen is " << screen.width << "x" << screen.height << ", not the small one this case is for";
  const auto [ox, oy] = t.origin();
  const auto on_screen = [&, ox = ox, oy = oy](const Rect& r) {
    return r.x + ox >= screen.x && r.y + oy >= screen.y && r.right() + ox <= screen.x + screen.width &&
           r.bottom() + oy <= screen.y + screen.height;
  };
  const Rect printer = t.must_rect(".printer");
  const Rect paper = t.must_rect(".paper");
  const Rect sheet{std::min(printer.x, paper.x), printer.y, std::max(printer.right(), paper.right()) - printer.x,
                   paper.bottom() - printer.y};
  EXPECT_TRUE(on_screen(sheet)) << "the sheet lies at " << sheet.text() << " in a window at +" << ox << "+" << oy
                                << ", off the " << screen.width << "x" << screen.height << " screen";

  // The wheel over the list, from its top down.
  const Rect list = t.must_rect(".list");
  t.move_to(list.x + list.w / 2, list.y + list.h / 2);
  ASSERT_TRUE(t.h().pump_until([&] { return t.pointer_in_our_window(); }, 20s)) << "the list does not take the pointer";
  const auto scroll_top = [&] { return t.eval("return document.querySelector('.list').scrollTop;").get<double>(); };
  // Until the list has stood still for a while.
  const auto rest = [&] {
    double last = scroll_top();
    for (int still = 0, i = 0; still < 5 && i < 100; ++i) {
      t.h().pump_for(50ms);
      const double now = scroll_top();
      still = now == last ? still + 1 : 0;
      last = now;
    }
  };
  t.xdotool("click --repeat 40 --delay 10 4");
  ASSERT_TRUE(t.h().pump_until([&] { return scroll_top() == 0; }, 20s))
      << "the wheel does not bring the list back to its top";
  rest();
  const Rect above = t.must_rect(".stitch-above-list");
  const Rect below = t.must_rect(".stitch-below-list");
  // Where a row shows whole: below the stitch above the list, above the stitch below it and the list's fading end.
  const double top = above.bottom(), bottom = std::min(below.y, list.y + list.h * 0.92);
  for (int i = 0; i < 9; ++i) {
    const std::string row = ".list .row:nth-child(" + std::to_string(i + 1) + ") .row-text";
    Rect text = t.must_rect(row);
    for (int step = 0; step < 40 && text.bottom() > bottom; ++step) {
      // One notch down; at the list's end nothing moves.
      const double before = scroll_top();
      t.xdotool("click 5");
      if (!t.h().pump_until([&] { return scroll_top() != before; }, 3s)) break;
      rest();
      text = t.must_rect(row);
    }
    ASSERT_TRUE(text.y >= top && text.bottom() <= bottom)
        << "row " << i + 1 << " at " << text.text() << " never shows whole between " << top << " and " << bottom;
    EXPECT_TRUE(on_screen(text)) << "row " << i + 1 << " at " << text.text() << " lies off the screen";
    t.settle();
    const double line =
        t.eval("return parseFloat(getComputedStyle(document.querySelector('" + row + "')).lineHeight);").get<double>();
    t.expect_screen("row-" + std::to_string(i + 1), [&](const Shot& shot) -> std::string {
      std::string problems;
      for (double y = text.y; y + line / 2 < text.bottom(); y += line) {
        if (const long n = shot.count({text.x, y, text.w, line}, ink); n < 40) {
          problems += "the line at " + std::to_string(int(y)) + " has " + std::to_string(n) + " pixels of ink; ";
        }
      }
      return problems;
    });
  }
}

const std::pair<const char*, void (*)(WindowPixels&)> kSmallScreenCases[] = {
    {"full_list", small_screen},
};

const std::pair<const char*, void (*)(WindowPixels&)> kCases[] = {
    {"fold", fold},
    {"unfold", unfold},
    {"remove_item", remove_item},
    {"undo_add", undo_add},
    {"new_tillet", new_tillet},
    {"crumple", crumple},
    {"drag_ball", drag_ball},
    {"throw_ball", throw_ball},
    {"dismiss_notice", dismiss_notice},
    {"long_notice", long_notice},
    {"done_line", done_line},
    {"stitch_ends", stitch_ends},
    {"emoji", emoji},
    {"letters_as_typed", letters_as_typed},
    {"scrolled_list", scrolled_list},
    {"scripts", scripts},
};

TEST_P(WindowPixels, TheScreenShowsThePageAsItIsNow) { GetParam().second(*this); }

INSTANTIATE_TEST_SUITE_P(Cases, WindowPixels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.first); });
// On a 1366x768 screen, under openbox, and with no window manager at all (the program alone sizes its window).
INSTANTIATE_TEST_SUITE_P(SmallScreen, WindowPixels, ::testing::ValuesIn(kSmallScreenCases),
                         [](const auto& info) { return std::string(info.param.first); });
INSTANTIATE_TEST_SUITE_P(SmallScreenWithoutWindowManager, WindowPixels, ::testing::ValuesIn(kSmallScreenCases),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace host
