// The shell's tests run its real window with a stand-in context of their own (the shell builds on nothing of
// config); here that context is held to the program's window, content security policy and permission set.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/build_app_context.h"
#include "shell/testing/fixture_context.h"

namespace config {
namespace {

TEST(FixtureContext, HasTheProgramsWindowPolicyAndPermissions) {
  auto built = build_app_context({}, {}, {});
  ASSERT_TRUE(built.ok()) << built.error();
  const shell::AppContext& program = built.value();
  const shell::AppContext fixture = shell::testing::fixture_context(QUILLET_SHELL_FIXTURE_PAGE, "org.example.test");

  EXPECT_EQ(fixture.product_name, program.product_name);
  EXPECT_EQ(fixture.version, program.version);
  EXPECT_EQ(fixture.content_security_policy, program.content_security_policy);

  ASSERT_EQ(fixture.windows.size(), program.windows.size());
  for (std::size_t i = 0; i < program.windows.size(); ++i) {
    EXPECT_TRUE(fixture.windows[i] == program.windows[i]) << "the settings of window " << program.windows[i].label;
  }

  std::set<std::string> operations;
  for (const auto& [operation, permission] : program.permissions.allowed) operations.insert(operation);
  for (const auto& [operation, permission] : fixture.permissions.allowed) operations.insert(operation);
  for (const std::string& operation : operations) {
    const auto in_program = program.permissions.allowed.find(operation);
    const auto in_fixture = fixture.permissions.allowed.find(operation);
    if (in_program == program.permissions.allowed.end()) {
      ADD_FAILURE() << operation << " is allowed only to the fixture";
    } else if (in_fixture == fixture.permissions.allowed.end()) {
      ADD_FAILURE() << operation << " is allowed only to the program";
    } else {
      EXPECT_TRUE(in_fixture->second == in_program->second) << "the permission of " << operation;
    }
  }
}

}  // namespace
}  // namespace config
