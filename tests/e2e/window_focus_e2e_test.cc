// Focus leaving the window, end to end: the real program in-process in a real window under Xvfb with openbox and
// xcompmgr, driven by real X input (xdotool). Another program's window (xev) takes the keyboard focus while text
// is typed in the entry line or a row's editor (it must be saved by then), while a row is lifted or while the
// paper ball is dragged (they go back home); the fold key and the power button blur the focused field too.
// The window manager's close key (Alt+F4) quits as the power button does, also while saves fail on a full disk;
// and text that a real input method (ibus) is composing when the focus goes is kept once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/testing/start_program.h"
#include "mount_point.h"
#include "shell/testing/harness.h"
#include "store/testing/saved_files.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using shell::testing::CommandOutput;
using shell::testing::Harness;
using shell::testing::run_command;
using store::testing::kSaveFailed;
using store::testing::read_file;
using store::testing::saved_item_texts;
using store::testing::saved_json;
using store::testing::saved_list;

constexpr char kComposer[] = "[aria-label='Add an item']";
constexpr char kFirstRowText[] = ".row[role='listitem'] span.row-text";

struct Point {
  int x;
  int y;
};

class WindowFocus : public ::testing::Test {
 protected:
  void start() {
    auto started = host::testing::start_program();
    ASSERT_TRUE(started.ok()) << started.error();
    harness_ = std::move(started).value();
    ASSERT_TRUE(h().wait_for_page("tillet", 30s));
    ASSERT_TRUE(h().wait_for_drawn("tillet", 30s));
    // Another program's window beside ours, on the side of the screen that ours leaves free.
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(h().gtk_window("tillet"), &x, &y);
    gtk_window_get_size(h().gtk_window("tillet"), &width, &height);
    const int other_x = x + width / 2 < 640 ? 1280 - 220 : 20;
    other_ = {other_x + 100, 200};
    const CommandOutput other = run_command("xev -name other-window -geometry 200x200+" + std::to_string(other_x) +
                                            "+100 -event focus >/dev/null 2>&1 & echo $!");
    ASSERT_EQ(other.status, 0);
    other_pid_ = std::stoi(other.out);
    ASSERT_TRUE(
        h().pump_until([] { return run_command("xwininfo -name other-window >/dev/null 2>&1").status == 0; }, 30s))
        << "the other window did not appear";
    ASSERT_NO_FATAL_FAILURE(wait_for_focus(true));
    // The paper prints in at start: it is clicked once it stands still.
    const std::string paper = "const r = document.querySelector('.paper').getBoundingClientRect(); return [r.x, r.y];";
    ASSERT_TRUE(h().pump_until(
        [&] {
          const Json before = eval(paper);
          h().pump_for(250ms);
          return before == eval(paper);
        },
        15s))
        << "the paper never stood still";
  }

  void TearDown() override {
    harness_.reset();
    if (other_pid_ > 0) (void)run_command("kill " + std::to_string(other_pid_));
  }

  Harness& h() { return *harness_; }

  Json eval(const std::string& body) {
    auto result = h().eval("tillet", body);
    EXPECT_TRUE(result.ok()) << result.error() << " in " << body;
    return result ? result.value() : Json();
  }

  // Runs xdotool while the main loop keeps answering the page.
  void xdotool(const std::string& args) {
    auto done = std::async(std::launch::async, [args] { return run_command("xdotool " + args); });
    h().pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
    EXPECT_EQ(done.get().status, 0) << "xdotool " << args;
  }

  // Waits until the page knows whether its window has the keyboard focus; activates ours when it should.
  void wait_for_focus(bool ours) {
    const std::string window = std::to_string(h().xid("tillet"));
    ASSERT_TRUE(h().pump_until(
        [&] {
          if (ours) xdotool("windowactivate --sync " + window);
          return eval("return document.hasFocus();") == ours;
        },
        30s))
        << (ours ? "our window never took the keyboard focus" : "our window kept the keyboard focus");
  }

  // The centre of the first element matching `selector`, on the screen.
  Point screen_point(const std::string& selector) {
    const Json box = eval("const r = document.querySelector(" + Json(selector).dump() +
                          ")?.getBoundingClientRect(); return r ? [r.x + r.width / 2, r.y + r.height / 2] : null;");
    EXPECT_TRUE(box.is_array()) << "nothing matches " << selector;
    if (!box.is_array()) return {0, 0};
    int wx = 0, wy = 0;
    gtk_window_get_position(h().gtk_window("tillet"), &wx, &wy);
    return {wx + static_cast<int>(box[0].get<double>()), wy + static_cast<int>(box[1].get<double>())};
  }

  void click(Point p, int times = 1) {
    xdotool("mousemove --sync " + std::to_string(p.x) + " " + std::to_string(p.y) + " click --repeat " +
            std::to_string(times) + " --delay 80 1");
  }

  // A click on the other window, as a user switches windows; ours has lost the focus when this returns.
  void click_other_window() {
    // Never where the pointer already is: a move there would wait forever for the pointer to move.
    click({other_.x, other_.y + 20 * (other_clicks_++ % 2)});
    ASSERT_NO_FATAL_FAILURE(wait_for_focus(false));
  }

  void type(const std::string& text) { xdotool("type --delay 30 " + Json(text).dump()); }

  // Opens the first row's editor with a double-click and types `text` at the end.
  void edit_first_row(const std::string& text) {
    click(screen_point(kFirstRowText), 2);
    ASSERT_TRUE(h().pump_until(
        [&] {
          return eval(
                     "const e = document.activeElement;"
                     "return e?.nodeName === 'TEXTAREA' && e.closest('.row')?.getAttribute('role') === 'listitem';") ==
                 true;
        },
        5s))
        << "the double-click opened no editor";
    xdotool("key End");
    type(text);
  }

  // Dark text pixels on the screen inside the first element matching `selector`; the screenshot is kept in the
  // test output folder as `shot_name`.
  int ink_in(const std::string& selector, const std::string& shot_name) {
    const Json box = eval("const r = document.querySelector(" + Json(selector).dump() +
                          ")?.getBoundingClientRect(); return r ? [Math.ceil(r.x), Math.ceil(r.y), "
                          "Math.floor(r.width), Math.floor(r.height)] : null;");
    EXPECT_TRUE(box.is_array()) << "nothing matches " << selector;
    if (!box.is_array()) return -1;
    int wx = 0, wy = 0;
    gtk_window_get_position(h().gtk_window("tillet"), &wx, &wy);
    const int w = box[2].get<int>(), ht = box[3].get<int>();
    const std::filesystem::path shot = shell::testing::output_dir() / shot_name;
    const std::string command = "import -window root '" + shot.string() + "' && convert '" + shot.string() +
                                "' -crop " + std::to_string(w) + "x" + std::to_string(ht) + "+" +
                                std::to_string(wx + box[0].get<int>()) + "+" + std::to_string(wy + box[1].get<int>()) +
                                " +repage -depth 8 rgb:-";
    auto done = std::async(std::launch::async, [command] { return run_command(command); });
    h().pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
    const CommandOutput grabbed = done.get();
    EXPECT_EQ(grabbed.status, 0) << command;
    EXPECT_EQ(grabbed.out.size(), static_cast<std::size_t>(3 * w * ht)) << command;
    int ink = 0;
    for (std::size_t at = 0; at + 2 < grabbed.out.size(); at += 3) {
      const auto dark = [&](std::size_t i) { return static_cast<unsigned char>(grabbed.out[i]) < 100; };
      ink += dark(at) && dark(at + 1) && dark(at + 2);
    }
    return ink;
  }

  bool saved_items_are(const std::vector<std::string>& texts) {
    return h().pump_until([&] { return saved_item_texts() == texts; }, 5s);
  }

  std::unique_ptr<Harness> harness_;
  Point other_{0, 0};
  int other_clicks_ = 0;
  int other_pid_ = -1;
};

// Now, as the page writes times (UTC, to the second).
std::string now_iso() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&now));
  return text;
}

// Today's tillet of open items (done ones when `done`), saved before the program starts.
void write_list(const std::vector<std::string>& texts, bool done = false) {
  const std::string now = now_iso();
  Json items = Json::array();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    items.push_back({{"id", "k" + std::to_string(i)},
                     {"text", texts[i]},
                     {"done", done},
                     {"createdAt", now},
                     {"completedAt", done ? Json(now) : Json(nullptr)}});
  }
  const Json list = {{"version", 1},
                     {"tillet", {{"id", "4242"}, {"startedAt", now}, {"celebrated", done}, {"items", items}}},
                     {"celebrating", false},
                     {"archive", Json::array()},
                     {"past", Json::array()},
                     {"folded", false}};
  store::testing::write_file(saved_list(), list.dump());
}

TEST_F(WindowFocus, TextTypedInTheEntryLineIsAddedWhenAnotherWindowTakesTheFocus) {
  write_list({"buy milk"});
  ASSERT_NO_FATAL_FAILURE(start());
  click(screen_point(kComposer));
  ASSERT_EQ(eval("return document.activeElement?.getAttribute('aria-label') ?? null;"), "Add an item");
  type("switch test");
  const int typed_ink = ink_in(kComposer, "window-focus-typed.png");
  ASSERT_GT(typed_ink, 60) << "the typed text is not on the screen";
  ASSERT_NO_FATAL_FAILURE(click_other_window());
  EXPECT_TRUE(saved_items_are({"buy milk", "switch test"})) << read_file(saved_list());
  EXPECT_EQ(eval(std::string("return document.querySelector(\"") + kComposer + "\")?.value ?? null;"), "");
  // On the screen the entry line is empty again (its caret at most is left of the text).
  int left_ink = -1;
  EXPECT_TRUE(h().pump_until([&] { return (left_ink = ink_in(kComposer, "window-focus-switched.png")) < 20; }, 5s))
      << left_ink << " dark pixels left in the entry line, " << typed_ink << " with the text typed";

  // Back in the window the entry line has the focus again, and the next text typed there is added the same way.
  ASSERT_NO_FATAL_FAILURE(wait_for_focus(true));
  EXPECT_EQ(eval("return document.activeElement?.getAttribute('aria-label') ?? null;"), "Add an item");
  type("and again");
  ASSERT_NO_FATAL_FAILURE(click_other_window());
  EXPECT_TRUE(saved_items_are({"buy milk", "switch test", "and again"})) << read_file(saved_list());
}

TEST_F(WindowFocus, AnOpenRowEditIsSavedAndClosedWhenAnotherWindowTakesTheFocus) {
  write_list({"buy milk", "call mum"});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(edit_first_row(" now"));
  ASSERT_NO_FATAL_FAILURE(click_other_window());
  EXPECT_TRUE(saved_items_are({"buy milk now", "call mum"})) << read_file(saved_list());
  EXPECT_EQ(eval("return document.querySelector(\".row[role='listitem'] textarea\") === null;"), true)
      << "the editor stayed open";
}

// The fold key and the power button keep what is typed in a field. (The page blurs the field first; in
// WebKitGTK the field would also lose the focus as the paper folds away, and to the pressed power button.)
TEST_F(WindowFocus, TextTypedInTheEntryLineIsAddedByTheFoldKey) {
  write_list({});
  ASSERT_NO_FATAL_FAILURE(start());
  click(screen_point(kComposer));
  type("fold test");
  ASSERT_EQ(eval(std::string("return document.querySelector(\"") + kComposer + "\")?.value ?? null;"), "fold test");
  xdotool("key ctrl+shift+f");
  EXPECT_TRUE(h().pump_until(
      [] { return saved_item_texts() == std::vector<std::string>{"fold test"} && saved_json().value("folded", false); },
      5s))
      << read_file(saved_list());
}

TEST_F(WindowFocus, AnOpenRowEditIsSavedByThePowerButtonBeforeTheProgramEnds) {
  write_list({"buy milk"});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(edit_first_row(" now"));
  click(screen_point(".power"));
  EXPECT_TRUE(h().pump_until([&] { return h().ended(); }, 15s)) << "the program did not end";
  EXPECT_EQ(saved_item_texts(), std::vector<std::string>{"buy milk now"}) << read_file(saved_list());
}

// A row held up for reordering goes back to its place when the window loses the focus, and nothing moves.
TEST_F(WindowFocus, ALiftedRowIsPutBackWhenAnotherWindowTakesTheFocus) {
  write_list({"buy milk", "call mum", "post letter"});
  ASSERT_NO_FATAL_FAILURE(start());
  const Point row = screen_point(kFirstRowText);
  xdotool("mousemove --sync " + std::to_string(row.x) + " " + std::to_string(row.y) + " mousedown 1");
  for (int step = 1; step <= 4; ++step) {
    xdotool("mousemove --sync " + std::to_string(row.x) + " " + std::to_string(row.y + step * 12));
  }
  ASSERT_TRUE(
      h().pump_until([&] { return eval("return !!document.querySelector(\"[data-drag='lift']\");") == true; }, 5s))
      << "the row was not lifted";
  xdotool("windowactivate --sync $(xdotool search --name other-window | head -n 1)");
  ASSERT_NO_FATAL_FAILURE(wait_for_focus(false));
  EXPECT_TRUE(h().pump_until([&] { return eval("return !document.querySelector('[data-drag]');") == true; }, 5s))
      << "the row stayed lifted";
  xdotool("mouseup 1");
  h().pump_for(500ms);
  EXPECT_EQ(saved_item_texts(), (std::vector<std::string>{"buy milk", "call mum", "post letter"}));
}

// A paper ball being dragged springs back home when the window loses the focus; it is not thrown.
TEST_F(WindowFocus, ADraggedBallSpringsBackWhenAnotherWindowTakesTheFocus) {
  write_list({"buy milk"}, true);
  ASSERT_NO_FATAL_FAILURE(start());
  click(screen_point(".toss"));
  ASSERT_TRUE(h().pump_until([&] { return eval("return !!document.querySelector('.ball-grip');") == true; }, 10s))
      << "no paper ball";
  h().pump_for(300ms);
  const Point ball = screen_point(".ball-grip");
  xdotool("mousemove --sync " + std::to_string(ball.x) + " " + std::to_string(ball.y) + " mousedown 1");
  for (int step = 1; step <= 4; ++step) {
    xdotool("mousemove --sync " + std::to_string(ball.x + step * 10) + " " + std::to_string(ball.y - step * 15));
  }
  const auto away_from_home = [&] {
    const Point now = screen_point(".ball-grip");
    return std::max(std::abs(now.x - ball.x), std::abs(now.y - ball.y));
  };
  ASSERT_TRUE(h().pump_until([&] { return away_from_home() > 30; }, 5s)) << "the ball did not follow";
  xdotool("windowactivate --sync $(xdotool search --name other-window | head -n 1)");
  ASSERT_NO_FATAL_FAILURE(wait_for_focus(false));
  EXPECT_TRUE(h().pump_until([&] { return away_from_home() <= 1; }, 5s))
      << "the ball did not spring back: " << away_from_home() << " px from home";
  xdotool("mouseup 1");
  h().pump_for(1s);
  EXPECT_EQ(eval("return !!document.querySelector('.ball-grip');"), true) << "the ball was thrown";
}

// The window manager's close key (Alt+F4 under openbox) quits as the power button does: what is typed is saved
// first, and the program ends with status 0.
class WindowClose : public WindowFocus {
 protected:
  // Alt+F4 in our window; the program has ended (or not) within `wait`.
  bool close_with_alt_f4(std::chrono::milliseconds wait = 15s) {
    xdotool("key alt+F4");
    return h().pump_until([&] { return h().ended(); }, wait);
  }

  Json notice() { return eval("return document.querySelector('.notice span')?.textContent ?? null;"); }
};

TEST_F(WindowClose, AltF4WithTextInTheEntryLineSavesItAndEndsWith0) {
  write_list({"buy milk"});
  ASSERT_NO_FATAL_FAILURE(start());
  click(screen_point(kComposer));
  type("closing words");
  EXPECT_TRUE(close_with_alt_f4()) << "the program did not end";
  EXPECT_EQ(h().exit_code(), 0);
  EXPECT_EQ(saved_item_texts(), (std::vector<std::string>{"buy milk", "closing words"})) << read_file(saved_list());
}

TEST_F(WindowClose, AltF4WithARowEditOpenSavesItAndEndsWith0) {
  write_list({"buy milk", "call mum"});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(edit_first_row(" now"));
  EXPECT_TRUE(close_with_alt_f4()) << "the program did not end";
  EXPECT_EQ(h().exit_code(), 0);
  EXPECT_EQ(saved_item_texts(), (std::vector<std::string>{"buy milk now", "call mum"})) << read_file(saved_list());
}

// A page that does not answer (its script busy for longer than the shell waits) does not keep the window: it closes
// as it would without a page. (A guard of the fallback: the old program closed at once.)
TEST_F(WindowClose, AltF4ClosesTheWindowOfAPageThatDoesNotAnswer) {
  write_list({"buy milk"});
  ASSERT_NO_FATAL_FAILURE(start());
  // The page's script thread busy for 20 s; the call is not waited for.
  (void)h().eval("tillet", "const end = Date.now() + 20000; while (Date.now() < end) {} return true;", 100ms);
  const auto pressed = std::chrono::steady_clock::now();
  EXPECT_TRUE(close_with_alt_f4(12s)) << "the window of a page that does not answer stayed open";
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 12s);
  EXPECT_EQ(h().exit_code(), 0);
}

// The data folder on a disk that fills up (a small tmpfs; needs root).
class WindowCloseOnAFullDisk : public WindowClose {
 protected:
  void SetUp() override {
    if (auto why = mount_.tmpfs(store::testing::data_folder(), 4 * 1024 * 1024); !why.empty()) {
      GTEST_SKIP() << "cannot mount: " << why;
    }
  }
  void TearDown() override {
    WindowClose::TearDown();
    mount_.unmount();
  }

  // Starts on a saved list, fills the disk and adds an item from the entry line: its save fails with the notice.
  void start_and_fail_a_change(const std::string& text) {
    write_list({"buy milk"});
    ASSERT_NO_FATAL_FAILURE(start());
    filler_ = hardening::fill_disk(store::testing::data_folder());
    click(screen_point(kComposer));
    type(text);
    xdotool("key Return");
    ASSERT_TRUE(h().pump_until([&] { return notice().is_string(); }, 10s)) << "no notice";
    ASSERT_EQ(notice(), std::string(kSaveFailed) + "No space left on device (os error 28)");
    ASSERT_EQ(saved_item_texts(), std::vector<std::string>{"buy milk"});
  }

  // Dismisses the notice with its button.
  void dismiss_notice() {
    click(screen_point(".notice button"));
    ASSERT_TRUE(h().pump_until([&] { return notice().is_null(); }, 5s)) << "the notice stayed";
  }

  hardening::MountPoint mount_;
  std::filesystem::path filler_;
};

// While saves fail, Alt+F4 keeps the window and its notice, as the power button does; once dismissed, a refused
// quit shows why again.
TEST_F(WindowCloseOnAFullDisk, AltF4WhileTheSaveFailsKeepsTheWindowAndSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(start_and_fail_a_change("kept in the window"));
  ASSERT_FALSE(close_with_alt_f4(4s)) << "the program ended with the change only in its window";
  EXPECT_EQ(notice(), std::string(kSaveFailed) + "No space left on device (os error 28)");
  ASSERT_NO_FATAL_FAILURE(dismiss_notice());
  click(screen_point(".power"));
  EXPECT_TRUE(h().pump_until([&] { return notice().is_string(); }, 10s)) << "the refused quit said nothing";
  EXPECT_EQ(notice(), std::string(kSaveFailed) + "No space left on device (os error 28)");
  EXPECT_FALSE(h().ended());
}

// Space freed after a failed save: the power button tries that save again, and the program ends with the change
// on disk, with no further change needed.
TEST_F(WindowCloseOnAFullDisk, ThePowerButtonAfterSpaceIsFreedSavesTheChangeAndEnds) {
  ASSERT_NO_FATAL_FAILURE(start_and_fail_a_change("saved at last"));
  ASSERT_NO_FATAL_FAILURE(dismiss_notice());
  std::filesystem::remove(filler_);
  click(screen_point(".power"));
  EXPECT_TRUE(h().pump_until([&] { return h().ended(); }, 15s)) << "the program did not end: " << notice().dump();
  EXPECT_EQ(h().exit_code(), 0);
  EXPECT_EQ(saved_item_texts(), (std::vector<std::string>{"buy milk", "saved at last"})) << read_file(saved_list());
}

// A real input method in the real window: ibus under the test's display and D-Bus session, reached through GTK's
// ibus module (the window manager was started without it).
class InputMethod : public WindowFocus {
 protected:
  void SetUp() override {
    // ibus's engines written in Python need the system's Python.
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ("/usr/bin:" + std::string(path ? path : "")).c_str(), 1);
    ::setenv("GTK_IM_MODULE", "ibus", 1);
    ::setenv("XMODIFIERS", "@im=ibus", 1);
    const CommandOutput daemon = run_command(
        "ibus-daemon --daemonize --replace --panel=disable --emoji-extension=disable 2>&1");
    ASSERT_EQ(daemon.status, 0) << daemon.out;
  }

  void TearDown() override {
    WindowFocus::TearDown();
    (void)run_command("ibus exit >/dev/null 2>&1");
  }

  // Makes `engine` the input method of the focused field. The engine may take seconds to start (those in Python),
  // and ibus talks to this process meanwhile: the main loop keeps turning.
  void use_engine(const std::string& engine) {
    (void)run_pumping("ibus engine " + engine + " >/dev/null 2>&1");
    CommandOutput now;
    ASSERT_TRUE(h().pump_until(
        [&] {
          now = run_pumping("ibus engine 2>&1");
          return now.out.starts_with(engine);
        },
        30s))
        << "the input method is " << now.out;
    h().pump_for(300ms);
  }

  CommandOutput run_pumping(const std::string& command) {
    auto done = std::async(std::launch::async, [command] { return run_command(command); });
    h().pump_until([&] { return done.wait_for(0ms) == std::future_status::ready; }, 60s);
    return done.get();
  }

  Json composer_value() {
    return eval(std::string("return document.querySelector(\"") + kComposer + "\")?.value ?? null;");
  }
};

// A syllable the Korean input method is composing when another window takes the focus is saved once: the input
// method commits it as the field loses the focus, the engine confirms it too, and only one of them may count.
TEST_F(InputMethod, AKoreanSyllableBeingComposedIsSavedOnceWhenAnotherWindowTakesTheFocus) {
  write_list({"buy milk"});
  ASSERT_NO_FATAL_FAILURE(start());
  click(screen_point(kComposer));
  ASSERT_NO_FATAL_FAILURE(use_engine("hangul"));
  const struct {
    const char* keys;
    const char* text;
  } words[] = {{"gksrmf", "한글"}, {"dkssud", "안녕"}};
  std::vector<std::string> saved = {"buy milk"};
  // Korean input on (it starts in Latin; the field keeps the mode when it gets the focus back).
  xdotool("key shift+space");
  for (const auto& word : words) {
    // The word typed, its last syllable still being composed.
    type(word.keys);
    ASSERT_TRUE(h().pump_until([&] { return composer_value() == word.text; }, 5s)) << composer_value().dump();
    ASSERT_NO_FATAL_FAILURE(click_other_window());
    saved.push_back(word.text);
    EXPECT_TRUE(saved_items_are(saved)) << read_file(saved_list());
    EXPECT_EQ(composer_value(), "");
    ASSERT_NO_FATAL_FAILURE(wait_for_focus(true));
  }
}

TEST_F(InputMethod, AKoreanSyllableBeingComposedInARowEditIsSavedOnceWhenAnotherWindowTakesTheFocus) {
  write_list({"buy milk", "call mum"});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(edit_first_row(" "));
  ASSERT_NO_FATAL_FAILURE(use_engine("hangul"));
  xdotool("key shift+space");
  type("gksrmf");
  ASSERT_TRUE(
      h().pump_until([&] { return eval("return document.activeElement?.value ?? null;") == "buy milk 한글"; }, 5s));
  ASSERT_NO_FATAL_FAILURE(click_other_window());
  EXPECT_TRUE(saved_items_are({"buy milk 한글", "call mum"})) << read_file(saved_list());
}

// Japanese (anthy): the Enter that confirms a composition adds nothing, the next adds the text once; a composition
// pending when another window takes the focus is saved once.
TEST_F(InputMethod, AJapaneseCompositionIsConfirmedByEnterAndAddedOnceByTheNext) {
  write_list({"buy milk"});
  ASSERT_NO_FATAL_FAILURE(start());
  click(screen_point(kComposer));
  ASSERT_NO_FATAL_FAILURE(use_engine("anthy"));
  xdotool("key ctrl+j");  // Japanese input on (it starts in Latin)
  type("aiueo");
  ASSERT_TRUE(h().pump_until([&] { return composer_value() == "あいうえお"; }, 10s)) << composer_value().dump();
  xdotool("key Return");
  h().pump_for(500ms);
  EXPECT_EQ(composer_value(), "あいうえお") << "the confirming Enter did more than confirm";
  EXPECT_EQ(saved_item_texts(), std::vector<std::string>{"buy milk"});
  xdotool("key Return");
  EXPECT_TRUE(saved_items_are({"buy milk", "あいうえお"})) << read_file(saved_list());
  EXPECT_EQ(composer_value(), "");

  type("kana");
  ASSERT_TRUE(h().pump_until([&] { return composer_value() == "かな"; }, 10s)) << composer_value().dump();
  ASSERT_NO_FATAL_FAILURE(click_other_window());
  EXPECT_TRUE(saved_items_are({"buy milk", "あいうえお", "かな"})) << read_file(saved_list());
}

// A pending accent (a dead key, or the Compose key, no letter yet) when another window takes the focus is dropped,
// as a GTK field in the same setup drops it (checked beside it); an accent that found its letter is kept.
TEST_F(InputMethod, APendingAccentIsDroppedWhenAnotherWindowTakesTheFocusAsInAGtkField) {
  write_list({"buy milk"});
  ASSERT_NO_FATAL_FAILURE(start());
  click(screen_point(kComposer));
  ASSERT_NO_FATAL_FAILURE(use_engine("xkb:us::eng"));
  type("caf");
  xdotool("key dead_acute e Return");
  EXPECT_TRUE(saved_items_are({"buy milk", "café"})) << read_file(saved_list());
  type("switch");
  xdotool("key dead_acute");
  ASSERT_TRUE(h().pump_until([&] { return composer_value() == "switch´"; }, 5s)) << composer_value().dump();
  ASSERT_NO_FATAL_FAILURE(click_other_window());
  EXPECT_TRUE(saved_items_are({"buy milk", "café", "switch"})) << read_file(saved_list());
  // The same for the Compose key waiting for its second key.
  ASSERT_NO_FATAL_FAILURE(wait_for_focus(true));
  type("compose");
  xdotool("key Multi_key apostrophe");
  ASSERT_TRUE(h().pump_until([&] { return composer_value() == "compose'"; }, 5s)) << composer_value().dump();
  ASSERT_NO_FATAL_FAILURE(click_other_window());
  EXPECT_TRUE(saved_items_are({"buy milk", "café", "switch", "compose"})) << read_file(saved_list());
}

// What GTK's own field does in the same setup, the behaviour the page follows: a Korean syllable being composed is
// kept once, a pending accent or Compose key dropped.
TEST_F(InputMethod, AGtkFieldKeepsAKoreanSyllableOnceAndDropsAPendingAccent) {
  write_list({});
  ASSERT_NO_FATAL_FAILURE(start());
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "gtk-field");
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 40);
  gtk_window_move(GTK_WINDOW(window), other_.x - 100, 500);
  gtk_widget_show_all(window);
  ASSERT_TRUE(h().pump_until([&] { return gtk_widget_get_mapped(window); }, 10s));
  h().pump_for(500ms);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  const struct {
    const char* engine;
    const char* before;
    const char* typed;
    const char* after;
    const char* kept;
  } cases[] = {{"hangul", "shift+space", "gksrmf", "", "한글"},
               {"xkb:us::eng", "", "switch", "dead_acute", "switch"},
               {"xkb:us::eng", "", "compose", "Multi_key apostrophe", "compose"}};
  for (const auto& c : cases) {
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    click({x + 100, y + 20});
    ASSERT_TRUE(
        h().pump_until([&] { return gtk_widget_has_focus(entry) && gtk_window_is_active(GTK_WINDOW(window)); }, 10s));
    ASSERT_NO_FATAL_FAILURE(use_engine(c.engine));
    if (*c.before) xdotool(std::string("key ") + c.before);
    type(c.typed);
    if (*c.after) xdotool(std::string("key ") + c.after);
    h().pump_for(500ms);
    ASSERT_NO_FATAL_FAILURE(click_other_window());
    EXPECT_TRUE(h().pump_until([&] { return gtk_entry_get_text(GTK_ENTRY(entry)) == std::string(c.kept); }, 5s))
        << c.engine << ": " << gtk_entry_get_text(GTK_ENTRY(entry));
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace host
