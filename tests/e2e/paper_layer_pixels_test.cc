// While the paper prints out, folds or unfolds, it gets a compositing layer of its own. Once it rests, the
// composited screen (Xvfb, openbox, xcompmgr) must show it exactly as the program draws it without that layer.
// The same steps run twice on the same saved list: once as the program ships, and once with a user style sheet,
// added to the web view by this test alone, that keeps the layer from ever forming. The screenshots of each
// state, cropped to the window, are compared pixel by pixel and kept in the test output.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "program_window.h"
#include "shell/testing/harness.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;

// Of the window's 460 x 860 pixels, a handful may differ by a unit or two in a channel (the paper's grain, the
// power sign's edge), none by more than kChannelTolerance. A shadow whose faintest tail the layer cut off, and
// which stayed cut after the layer went, differs by up to 3 units in a band of some 3700 pixels.
constexpr int kChannelTolerance = 3;
constexpr long kMaxDiffering = 100;

// The layer as the program forms it, undone: a user style sheet wins over the inline mark.
constexpr const char* kNoLayer =
    ".stage-paper > .paper-layer { will-change: auto !important; box-shadow: none !important; }";

// A list of three open items started at `started`, as the program saves it.
std::string list_text(const std::string& started) {
  Json items = Json::array();
  const char* texts[] = {"water the plants", "ring the landlord about the boiler and the window that will not shut",
                         "post the parcel"};
  for (int i = 0; i < 3; ++i) {
    items.push_back({{"id", "l" + std::to_string(i)},
                     {"text", texts[i]},
                     {"done", i == 0},
                     {"createdAt", started},
                     {"completedAt", i == 0 ? Json(started) : Json(nullptr)}});
  }
  const Json list = {{"version", 1},
                     {"tillet", {{"id", "layer"}, {"startedAt", started}, {"celebrated", false}, {"items", items}}},
                     {"celebrating", false},
                     {"archive", Json::array()},
                     {"past", Json::array()},
                     {"folded", false}};
  return list.dump();
}

WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) found = find_web_view(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

struct Difference {
  long beyond = 0;  // pixels with a channel further apart than the tolerance
  long within = 0;  // pixels that differ, all channels within it
  int largest = 0;  // the largest channel difference
  bool comparable = false;
  std::string text() const {
    char out[160];
    std::snprintf(out, sizeof out, "%ld pixels differ by more than %d, %ld by %d or less; largest %d", beyond,
                  kChannelTolerance, within, kChannelTolerance, largest);
    return out;
  }
};

Difference compare(const fs::path& a, const fs::path& b) {
  Difference d;
  GdkPixbuf* pa = gdk_pixbuf_new_from_file(a.c_str(), nullptr);
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(b.c_str(), nullptr);
  if (pa && pb && gdk_pixbuf_get_width(pa) == gdk_pixbuf_get_width(pb) &&
      gdk_pixbuf_get_height(pa) == gdk_pixbuf_get_height(pb)) {
    d.comparable = true;
    const int w = gdk_pixbuf_get_width(pa), h = gdk_pixbuf_get_height(pa);
    const int sa = gdk_pixbuf_get_rowstride(pa), sb = gdk_pixbuf_get_rowstride(pb);
    const int ca = gdk_pixbuf_get_n_channels(pa), cb = gdk_pixbuf_get_n_channels(pb);
    const guchar* da = gdk_pixbuf_read_pixels(pa);
    const guchar* db = gdk_pixbuf_read_pixels(pb);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int most = 0;
        for (int c = 0; c < 3; ++c)
          most = std::max(most, std::abs(int(da[y * sa + x * ca + c]) - int(db[y * sb + x * cb + c])));
        d.largest = std::max(d.largest, most);
        if (most > kChannelTolerance)
          ++d.beyond;
        else if (most > 0)
          ++d.within;
      }
    }
  }
  if (pa) g_object_unref(pa);
  if (pb) g_object_unref(pb);
  return d;
}

class PaperLayerPixels : public ::testing::Test, public ProgramWindow {
 protected:
  void TearDown() override { harness_.reset(); }

  // The program on the saved list, as shipped or kept from forming the paper's layer.
  void start(const std::string& text, bool layer) {
    ASSERT_NO_FATAL_FAILURE(start_on(text));
    if (!layer) {
      GtkWindow* window = h().gtk_window("tillet");
      WebKitWebView* view = window ? find_web_view(GTK_WIDGET(window)) : nullptr;
      ASSERT_NE(view, nullptr) << "no web view in the window";
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kNoLayer, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
      webkit_user_style_sheet_unref(sheet);
    }
    ASSERT_NO_FATAL_FAILURE(wait_shown());
    ASSERT_TRUE(wait_for("document.querySelectorAll('.list .row:not(.composer)').length === 3"));
    xdotool("mousemove 1270 1010");
    activate();
    settle();
    // The switch works: an inline mark forms the layer only as shipped.
    EXPECT_EQ(eval("const el = document.querySelector('.stage-paper > .paper-layer');"
                   "el.dataset.moving = 'true'; const got = getComputedStyle(el).willChange;"
                   "delete el.dataset.moving; return got;"),
              Json(layer ? "transform" : "auto"));
  }

  // A step that moves the paper: while it moves, the layer is marked as shipped and never in the other run.
  void step(const std::string& keys_pressed, const std::string& done, bool layer) {
    ASSERT_TRUE(eval("window.layerSeen = [];"
                     "const el = document.querySelector('.paper-layer');"
                     "const look = () => { if (window.layerSeen.length > 90) return;"
                     "  window.layerSeen.push(getComputedStyle(el).willChange); requestAnimationFrame(look); };"
                     "requestAnimationFrame(look); return true;") == Json(true));
    keys(keys_pressed);
    ASSERT_TRUE(wait_for(done)) << "no " << done;
    settle();
    const Json seen = eval("return window.layerSeen.includes('transform');");
    EXPECT_EQ(seen, Json(layer)) << "while " << keys_pressed << " moved the paper";
  }

  // The composited screen under the window, with the focus nowhere (no caret) and the pointer away.
  fs::path shot(const std::string& state, bool layer) {
    eval("document.activeElement?.blur(); return true;");
    settle();
    h().pump_for(400ms);
    const fs::path file = shell::testing::output_dir() /
                          ("paper-layer-" + state + (layer ? "-shipped" : "-without-layer") + ".png");
    const auto grab = grab_screen(file);
    EXPECT_EQ(grab.status, 0) << grab.out;
    return file;
  }

  // The four states at rest, in one start of the program; with the printed time of the new tillet.
  std::map<std::string, fs::path> states(const std::string& text, bool layer, std::string& printed) {
    std::map<std::string, fs::path> out;
    start(text, layer);
    if (HasFatalFailure()) return out;
    out["started"] = shot("started", layer);
    step("ctrl+shift+f", "document.querySelector('.stage-paper[data-folded]')", layer);
    out["folded"] = shot("folded", layer);
    step("ctrl+shift+f", "!document.querySelector('.stage-paper[data-folded]')", layer);
    out["unfolded"] = shot("unfolded", layer);
    step("ctrl+n", "document.querySelectorAll('.list .row:not(.composer)').length === 2", layer);
    out["new-tillet"] = shot("new-tillet", layer);
    printed = eval("return document.querySelector('.foot').textContent;").get<std::string>();
    return out;
  }
};

TEST_F(PaperLayerPixels, AtRestThePaperLooksAsWithoutItsLayer) {
  char started[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:00.000Z", std::gmtime(&now));
  const std::string text = list_text(started);

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string printed_without, printed_shipped;
    const auto without = states(text, false, printed_without);
    ASSERT_FALSE(HasFatalFailure());
    const auto shipped = states(text, true, printed_shipped);
    ASSERT_FALSE(HasFatalFailure());
    // The new tillet shows the minute it was printed: a minute that turned between the runs spoils the pair.
    if (printed_without != printed_shipped && attempt == 0) continue;
    for (const auto& [state, file] : without) {
      const Difference d = compare(file, shipped.at(state));
      ASSERT_TRUE(d.comparable) << state << ": " << file << " against " << shipped.at(state);
      EXPECT_EQ(d.beyond, 0) << state << ": " << d.text();
      EXPECT_LE(d.beyond + d.within, kMaxDiffering) << state << ": " << d.text();
      RecordProperty(state, d.text());
      std::printf("%s: %s\n", state.c_str(), d.text().c_str());
    }
    return;
  }
}

}  // namespace
}  // namespace host
