// The program's saved list end to end: the real application, page and store in a real window under Xvfb,
// driven by real key presses and clicks. The phases run in order on one data folder (the display runner's
// temporary XDG_DATA_HOME), each in a process of its own forked from the test, as each start of the program is.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>

#include "clickthrough/click_through.h"
#include "host/testing/start_program.h"
#include "shell/testing/harness.h"
#include "store/testing/saved_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;
using shell::testing::Harness;
using store::testing::data_folder;
using store::testing::read_file;
using store::testing::saved_item_texts;
using store::testing::saved_list;
using store::testing::saved_version;

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class SavedListE2e : public ::testing::Test {
 protected:
  // Starts the program as run_app configures it and waits until the page has loaded its list and is drawn.
  void start() {
    auto started = host::testing::start_program();
    ASSERT_TRUE(started.ok()) << started.error();
    h_ = std::move(started).value();
    ASSERT_TRUE(h_->wait_for_page("tillet", 30s));
    ASSERT_TRUE(h_->wait_for_drawn("tillet", 30s));
    auto listening = h_->eval("tillet",
                              "window.__clickThroughSeen = [];"
                              "window.__QUILLET_SHELL__.listen('click-through', (e) => "
                              "window.__clickThroughSeen.push(e.payload)); return true;");
    ASSERT_TRUE(listening.ok()) << listening.error();
    ASSERT_TRUE(
        h_->pump_until([&] { return exists("[aria-label='Add an item'], [aria-label='Tillet is full']"); }, 30s));
  }

  bool exists(const std::string& selector) {
    auto found = h_->eval("tillet", "return !!document.querySelector(" + Json(selector).dump() + ");");
    return found && found.value() == true;
  }

  std::string page_text() {
    auto text = h_->eval("tillet", "return document.body.innerText;");
    return text && text.value().is_string() ? text.value().get<std::string>() : "";
  }

  shell::testing::CommandOutput run_pumping(const std::string& command) {
    auto done = std::async(std::launch::async, [command] { return shell::testing::run_command(command); });
    h_->pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
    return done.get();
  }

  // The middle of the element in page pixels once the page would give a click there to it: laid out, no
  // animation running on it or around it (the paper printing out), and on top at that point. Else null.
  Json click_point(const std::string& selector) {
    auto point = h_->eval(
        "tillet", "const el = document.querySelector(" + Json(selector).dump() +
                      ");"
                      "if (!el) return null;"
                      "for (let e = el; e; e = e.parentElement) {"
                      "  if (e.getAnimations().some((a) => a.pending || a.playState === 'running')) return null;"
                      "}"
                      "const r = el.getBoundingClientRect();"
                      "if (r.width <= 0 || r.height <= 0) return null;"
                      "const x = r.x + r.width / 2, y = r.y + r.height / 2;"
                      "const hit = document.elementFromPoint(x, y);"
                      "return hit && el.contains(hit) ? [x, y] : null;");
    return point && point.value().is_array() ? point.value() : Json();
  }

  // Whether a click now reaches the page: pass-through is off as last switched, the page heard every switch
  // (the event follows the window's change) and the X server puts the pointer in the window.
  bool clicks_reach_the_page() {
    auto* state = clickthrough::find_click_through(h_->app().state());
    if (!state || state->enabled.load()) return false;
    auto seen = h_->eval("tillet", "const s = window.__clickThroughSeen; return s.length === 0 || s.at(-1) === false;");
    if (!seen || seen.value() != true) return false;
    GtkWindow* window = h_->gtk_window("tillet");
    GdkWindow* ours = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    return ours && under && gdk_window_get_toplevel(under) == ours;
  }

  // A real click in the middle of the element, through the X server, once it would reach the element.
  void click(const std::string& selector) {
    Json point;
    ASSERT_TRUE(h_->pump_until([&] { return !(point = click_point(selector)).is_null(); }, 30s))
        << selector << " never settled where a click reaches it";
    int x = 0, y = 0;
    gtk_window_get_position(h_->gtk_window("tillet"), &x, &y);
    const int px = x + static_cast<int>(point[0].get<double>());
    const int py = y + static_cast<int>(point[1].get<double>());
    const auto moved = run_pumping("xdotool mousemove --sync " + std::to_string(px) + " " + std::to_string(py));
    ASSERT_EQ(moved.status, 0) << moved.out;
    // Moving in may have made the page switch pass-through on (the page was not yet drawn under the pointer)
    // until the watcher switches it off. Two frames let the page handle the move and send what it sends.
    ASSERT_TRUE(h_->pump_until(
        [&] {
          auto framed = h_->eval("tillet",
                                 "await new Promise((r) => requestAnimationFrame(() => "
                                 "requestAnimationFrame(r))); return true;");
          return framed && clicks_reach_the_page() && !click_point(selector).is_null();
        },
        30s))
        << "a click at " << px << "," << py << " would not reach " << selector;
    const auto clicked = run_pumping("xdotool click 1");
    ASSERT_EQ(clicked.status, 0) << clicked.out;
  }

  // Runs one phase in a child process, which GTK and the web engine start in and end with, as the program
  // does; the test waits for it. The child prints its failures as they happen and ends with status 1 on any.
  void in_own_process(const std::function<void()>& phase) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
      phase();
      std::fflush(nullptr);
      ::_exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the phase failed in its process (above), which "
        << (WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                              : "was ended by signal " + std::to_string(WTERMSIG(status)));
  }

  // Ends with the phase's process: the cursor watcher keeps its own handle of the application.
  std::unique_ptr<Harness> h_;
};

TEST_F(SavedListE2e, Phase1_TypedItemIsSavedAndThePowerButtonQuitsWithStatus0) {
  in_own_process([&] {
    ASSERT_FALSE(fs::exists(saved_list()));
    start();
    // The first save follows the page's start-up load.
    ASSERT_TRUE(h_->pump_until([] { return fs::exists(saved_list()); }, 30s)) << "the page never saved";
    click("[aria-label='Add an item']");
    ASSERT_TRUE(h_->pump_until(
        [&] {
          auto focused = h_->eval("tillet", "return document.activeElement?.getAttribute('aria-label') ?? null;");
          return focused && focused.value() == "Add an item";
        },
        20s))
        << "the click did not reach the composer: "
        << h_->eval("tillet",
                    "const c = document.querySelector(\"[aria-label='Add an item']\"); const r = "
                    "c.getBoundingClientRect();"
                    "const e = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
                    "return [c.tagName, r.x, r.y, r.width, r.height, e && e.outerHTML.slice(0, 120), "
                    "document.activeElement.tagName, innerWidth, innerHeight];")
               .value()
               .dump();
    ASSERT_EQ(run_pumping("xdotool type --delay 40 'buy oat milk' && xdotool key Return").status, 0);
    EXPECT_TRUE(h_->pump_until([] { return contains(saved_item_texts(), "buy oat milk"); }, 30s))
        << read_file(saved_list());
    EXPECT_FALSE(fs::exists(data_folder() / "tillet.json.tmp"));

    click("[aria-label='Quit Quillet']");
    ASSERT_TRUE(h_->pump_until([&] { return h_->ended(); }, 20s)) << "the power button did not end the program";
    EXPECT_EQ(h_->exit_code(), 0);
    EXPECT_TRUE(contains(saved_item_texts(), "buy oat milk"));
  });
}

TEST_F(SavedListE2e, Phase2_ARestartShowsTheSavedItem) {
  in_own_process([&] {
    ASSERT_TRUE(contains(saved_item_texts(), "buy oat milk"));
    start();
    EXPECT_TRUE(h_->pump_until([&] { return page_text().find("buy oat milk") != std::string::npos; }, 30s))
        << page_text();
  });
}

TEST_F(SavedListE2e, Phase3_AnUnreadableListIsSetAsideWithTheNotice) {
  in_own_process([&] {
    { std::ofstream(saved_list(), std::ios::binary | std::ios::trunc) << "{\"version\":1, \"tillet\": not json"; }
    start();
    const std::regex notice(
        R"(Couldn't read your saved list \(it wasn't valid JSON\)\. The old copy is kept at (\S+tillet\.corrupt\.(\d+)\.json)\.)");
    std::smatch m;
    std::string text;
    ASSERT_TRUE(h_->pump_until(
        [&] {
          text = page_text();
          return std::regex_search(text, m, notice);
        },
        30s))
        << text;
    const fs::path aside = m[1].str();
    EXPECT_EQ(aside.parent_path(), data_folder());
    EXPECT_EQ(read_file(aside), "{\"version\":1, \"tillet\": not json");
    // The fresh state is saved in its place.
    EXPECT_TRUE(h_->pump_until([] { return saved_version() == 1; }, 30s)) << read_file(saved_list());
  });
}

// A list left in the web view's local storage by a browser-era run, with no saved file yet.
TEST_F(SavedListE2e, Phase4_SeedABrowserEraList) {
  in_own_process([&] {
    start();
    const std::string browser_list =
        R"({"version":1,"tillet":{"id":"4242","startedAt":"2030-01-01T08:00:00.000Z","celebrated":false,"items":[)"
        R"({"id":"b1","text":"from the browser","done":false,"createdAt":"2030-01-01T08:00:00.000Z","completedAt":null}]},)"
        R"("celebrating":false,"archive":[],"past":[],"folded":false})";
    auto stored = h_->eval("tillet", "localStorage.setItem('tillet.state.v1', " + Json(browser_list).dump() +
                                         "); return localStorage.getItem('tillet.state.v1');");
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored.value(), Json(browser_list));
    click("[aria-label='Quit Quillet']");
    ASSERT_TRUE(h_->pump_until([&] { return h_->ended(); }, 20s));
    fs::remove(saved_list());
  });
}

TEST_F(SavedListE2e, Phase5_TheBrowserEraListIsMovedIntoTheFile) {
  in_own_process([&] {
    ASSERT_FALSE(fs::exists(saved_list()));
    start();
    EXPECT_TRUE(h_->pump_until([] { return contains(saved_item_texts(), "from the browser"); }, 30s))
        << read_file(saved_list());
    EXPECT_TRUE(h_->pump_until([&] { return page_text().find("from the browser") != std::string::npos; }, 30s));
    auto key = h_->eval("tillet", "return localStorage.getItem('tillet.state.v1');");
    ASSERT_TRUE(key.ok());
    EXPECT_TRUE(key.value().is_null()) << "the browser-era list is still in local storage";
    click("[aria-label='Quit Quillet']");
    ASSERT_TRUE(h_->pump_until([&] { return h_->ended(); }, 20s));
    fs::remove(saved_list());
  });
}

TEST_F(SavedListE2e, Phase6_TheMoveHappensOnlyOnce) {
  in_own_process([&] {
    ASSERT_FALSE(fs::exists(saved_list()));
    start();
    // A first run again: the samples, not the browser-era list.
    EXPECT_TRUE(h_->pump_until([] { return contains(saved_item_texts(), "book the dentist"); }, 30s))
        << read_file(saved_list());
    EXPECT_FALSE(contains(saved_item_texts(), "from the browser"));
  });
}

// A save that fails keeps the old list and the page says so. Here the list is linked to a file whose name is as
// long as a name can be, so that the staging file beside it cannot be named.
TEST_F(SavedListE2e, Phase7_AFailedSaveKeepsTheOldListAndShowsTheNotice) {
  in_own_process([&] {
    const std::string before = read_file(saved_list());
    ASSERT_FALSE(before.empty());
    const fs::path longest = data_folder() / (std::string(250, 'x') + ".json");
    fs::rename(saved_list(), longest);
    fs::create_symlink(longest.filename(), saved_list());
    start();
    const std::string expected = std::string(store::testing::kSaveFailed) + "File name too long (os error 36)";
    std::string text;
    EXPECT_TRUE(h_->pump_until(
        [&] {
          text = page_text();
          return text.find(expected) != std::string::npos;
        },
        30s))
        << text;
    EXPECT_EQ(read_file(longest), before);
    EXPECT_TRUE(fs::is_symlink(saved_list()));
    fs::remove(saved_list());
    fs::rename(longest, saved_list());
  });
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
