#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/testing/fixture_context.h"
#include "shell/testing/harness.h"

namespace shell::testing {
namespace {

TEST(Smoke, PageLoads) {
  auto harness = Harness::start(Builder(), fixture_context(QUILLET_SHELL_FIXTURE_PAGE, "org.example.shelltest"));
  ASSERT_TRUE(harness.ok()) << harness.error();
  auto& h = *harness.value();
  ASSERT_TRUE(h.wait_for_page("tillet"));
  auto r = h.eval("tillet", "return {origin: location.origin, f: window.fixture};");
  ASSERT_TRUE(r.ok()) << r.error();
  std::printf("%s\n", r.value().dump().c_str());
  h.pump_for(1500ms);
  int x=0,y=0; gtk_window_get_position(h.gtk_window("tillet"), &x, &y);
  run_command("import -window root -crop 460x860+" + std::to_string(x) + "+" + std::to_string(y) + " /tmp/shot_root.png");
  auto shot = run_command("import -window " + std::to_string(h.xid("tillet")) + " /tmp/shot.png; echo $?");
  std::printf("%s\n", shot.out.c_str());
}

}  // namespace
}  // namespace shell::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
