/*
 * Tests `user_folder`, which takes the folder's variable only when it holds an absolute path,
 * otherwise the default under an absolute home (.local/share, .cache or .config), and otherwise
 * gives an empty path.
 */
#include "user_folders.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

// Empty, relative, "./" and "~/" values are all refused: "~" is not expanded. With no absolute
// path from either source, the result is empty.
TEST(UserFoldersTest, OnlyAnAbsoluteVariableIsTakenOtherwiseTheDefaultUnderHome) {
  static const struct {
    UserFolder which;
    const char* variable;
    const char* home;
    const char* expected;
  } cases[] = {
      {UserFolder::kData, "/srv/data", "/home/ann", "/srv/data"},
      {UserFolder::kData, nullptr, "/home/ann", "/home/ann/.local/share"},
      {UserFolder::kData, "", "/home/ann", "/home/ann/.local/share"},
      {UserFolder::kData, "rel/data", "/home/ann", "/home/ann/.local/share"},
      {UserFolder::kData, "./data", "/home/ann", "/home/ann/.local/share"},
      {UserFolder::kData, "~/data", "/home/ann", "/home/ann/.local/share"},
      {UserFolder::kCache, "/srv/cache", "/home/ann", "/srv/cache"},
      {UserFolder::kCache, "rel/cache", "/home/ann", "/home/ann/.cache"},
      {UserFolder::kCache, nullptr, "/home/ann", "/home/ann/.cache"},
      {UserFolder::kConfig, "/srv/config", "/home/ann", "/srv/config"},
      {UserFolder::kConfig, "rel/config", "/home/ann", "/home/ann/.config"},
      {UserFolder::kConfig, "", "/home/ann", "/home/ann/.config"},
      // No absolute path from either: unknown, never a folder relative to where the program runs.
      {UserFolder::kData, "rel/data", "rel/home", ""},
      {UserFolder::kCache, nullptr, "", ""},
      {UserFolder::kConfig, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // A null pointer cannot make a `std::string`, so unset values are shown as "(unset)".
    SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " home " + (c.home ? c.home : "(unset)"));
    // `native()` compares the exact text, so an empty expectation means an empty path.
    EXPECT_EQ(user_folder(c.which, c.variable, c.home).native(), c.expected);
  }
}

}  // namespace
}  // namespace shell
