// The packed page build in the real window, the program started as run_app starts it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "host/testing/start_program.h"
#include "shell/testing/harness.h"

namespace shell::testing {
namespace {

TEST(RealPage, ThePackedPageLoadsUnderItsPolicyAndIsDrawn) {
  auto started = host::testing::start_program();
  ASSERT_TRUE(started.ok()) << started.error();
  auto& h = *started.value();
  ASSERT_TRUE(h.wait_for_page("tillet"));
  // The page's module script ran: it rendered into #root.
  EXPECT_TRUE(h.pump_until(
      [&] {
        auto rendered = h.eval("tillet",
                               "const r = document.getElementById('root'); return !!r && r.childElementCount > 0;");
        return rendered && rendered.value() == true;
      },
      10s));
  ASSERT_TRUE(h.wait_for_drawn("tillet")) << "the window was not mapped or the page painted no frame";
  const auto shot = output_dir() / "shell-real-page.png";
  // The page prints its paper out with an animation, and a loaded machine may show the frame late: look again,
  // letting the loop run in between, until the window shows more than an empty frame or a deadline passes.
  int colours = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    int x = 0, y = 0;
    gtk_window_get_position(h.gtk_window("tillet"), &x, &y);
    const std::string grab = "import -window root -crop 460x860+" + std::to_string(x) + "+" + std::to_string(y) + " " +
                             shot.string() + " && convert " + shot.string() + " -format '%k' info:";
    auto pending = std::async(std::launch::async, [grab] { return run_command(grab); });
    h.pump_until([&] { return pending.wait_for(0ms) == std::future_status::ready; }, 30s);
    const auto out = pending.get();
    colours = out.status == 0 ? std::atoi(out.out.c_str()) : 0;
    if (colours > 8) break;
    h.pump_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_GT(colours, 8) << "the window shows only an empty frame: " << shot;
}

// The program ships WebKitGTK: every declaration of the style sheet it serves is one this engine understands (or
// has a prefixed or unprefixed twin in its rule that it understands), or the window silently draws without it.
TEST(RealPage, TheEngineUnderstandsEveryDeclarationOfTheStyleSheet) {
  std::ifstream file(STYLE_SHEET_SUPPORT_SCRIPT);
  ASSERT_TRUE(file) << "cannot read " << STYLE_SHEET_SUPPORT_SCRIPT;
  std::stringstream script;
  script << file.rdbuf();

  auto started = host::testing::start_program();
  ASSERT_TRUE(started.ok()) << started.error();
  auto& h = *started.value();
  ASSERT_TRUE(h.wait_for_page("tillet"));
  const auto answer = h.eval("tillet", script.str(), 20s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json& result = answer.value();
  // The sheet holds a few hundred declarations; far fewer means the script did not read it.
  EXPECT_GT(result.value("checked", 0), 200) << result.dump(1);
  EXPECT_EQ(result.value("unsupported", Json::array()), Json::array())
      << "declarations the engine drops:\n"
      << result.value("unsupported", Json::array()).dump(1);
}

}  // namespace
}  // namespace shell::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
