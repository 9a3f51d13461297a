// The real page build in the real window, from the application context the program builds.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "config/build_app_context.h"
#include "config/packed_page_files.h"
#include "shell/testing/harness.h"

namespace shell::testing {
namespace {

TEST(RealPage, ThePackedPageLoadsUnderItsPolicyAndIsDrawn) {
  const auto& table = config::packed_page_files();
  auto context = config::build_app_context(table.files, table.injected_script_hashes, table.page_hashes);
  ASSERT_TRUE(context.ok()) << context.error();
  auto started = Harness::start(Builder(), std::move(context).value());
  ASSERT_TRUE(started.ok()) << started.error();
  auto& h = *started.value();
  ASSERT_TRUE(h.wait_for_page("tillet"));
  // The page's module script ran: it rendered into #root.
  EXPECT_TRUE(h.pump_until([&] {
    auto rendered = h.eval("tillet", "const r = document.getElementById('root'); return !!r && r.childElementCount > 0;");
    return rendered && rendered.value() == true;
  }, 10s));
  int x = 0, y = 0;
  gtk_window_get_position(h.gtk_window("tillet"), &x, &y);
  const auto shot = output_dir() / "shell-real-page.png";
  const std::string grab = "import -window root -crop 460x860+" + std::to_string(x) + "+" + std::to_string(y) + " " +
                           shot.string() + " && convert " + shot.string() + " -format '%k' info:";
  // The page prints its paper out with an animation: wait until the window shows more than an empty frame.
  int colours = 0;
  h.pump_until([&] {
    const auto out = run_command(grab);
    colours = out.status == 0 ? std::stoi(out.out) : 0;
    return colours > 8;
  }, 15s);
  EXPECT_GT(colours, 8) << "the window shows only an empty frame: " << shot;
}

}  // namespace
}  // namespace shell::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
