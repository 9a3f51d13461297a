// The shipped executable started where there is no display at all: it ends with status 101 and exactly one line on
// standard error, "error while running tillet: " and the reason, and writes nothing on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "host/testing/shipped_program.h"
#include "store/testing/saved_files.h"
#include "store/testing/temp_data_home.h"

namespace {

using namespace std::chrono_literals;
using store::testing::read_file;

TEST(WithoutDisplay, EndsWithStatus101AndOneLineGivingTheReason) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const store::testing::TempDataHome home;
  const auto out = home.root() / "stdout";
  const auto err = home.root() / "stderr";

  host::testing::ShippedProgram program(QUILLET_PROGRAM);
  host::testing::ShippedStart how;
  how.stderr_file = err;
  how.stdout_file = out;
  EXPECT_FALSE(program.start(how)) << "a window showed";
  const auto status = program.wait_exit(20s);
  const std::string error = read_file(err);
  ASSERT_TRUE(status) << "still running after 20 s";
  EXPECT_EQ(*status, 101) << error;
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << "expected exactly one line:\n" << error;
  const std::string prefix = "error while running tillet: ";
  EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size() && error[prefix.size()] != '\n')
      << "expected the line 'error while running tillet: <reason>':\n"
      << error;
}

}  // namespace
