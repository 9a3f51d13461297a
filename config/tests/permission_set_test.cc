/*
 * Checks PermissionSet::allows, both as build_app_context builds it from empty inputs and on sets
 * built by hand. An operation passes only when it is named exactly in `allowed`, the window label
 * matches one of that permission's patterns, and the page is local. The hand-built cases show that
 * a Permission whose first field is false still lets a remote page through, but only from a
 * matching window.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "config/build_app_context.h"

namespace config {
namespace {

using shell::GlobPattern;
using shell::Permission;
using shell::PermissionSet;

// Matching is exact throughout. A trailing space, a name without its "shell:window|" prefix, a
// label that differs only in case or has a suffix, and an empty label are all refused.
TEST(PagePermissions, AllowsThePagesOwnOperationsOnlyFromTheLocalPageInTillet) {
  auto context = build_app_context({}, {}, {});
  ASSERT_TRUE(context.ok()) << context.error();
  const PermissionSet& permissions = context.value().permissions;

  // Each row holds the operation, the window label, whether the request comes from the local page,
  // and the expected answer.
  static const struct {
    std::string_view operation;
    std::string_view label;
    bool local;
    bool allowed;
  } cases[] = {
      {"shell:window|start_dragging", "tillet", true, true},
      {"shell:window|toggle_maximize", "tillet", true, true},
      {"shell:event|listen", "tillet", true, true},
      {"shell:event|unlisten", "tillet", true, true},
      {"shell:menu|new", "tillet", true, true},
      {"shell:menu|popup", "tillet", true, true},
      {"shell:resources|close", "tillet", true, true},
      // The native side alone switches pass-through and always-on-top.
      {"shell:window|set_ignore_cursor_events", "tillet", true, false},
      {"shell:window|set_always_on_top", "tillet", true, false},
      {"shell:window|close", "tillet", true, false},
      {"shell:window|frobnicate", "tillet", true, false},
      {"", "tillet", true, false},
      {"start_dragging", "tillet", true, false},
      {"shell:window|start_dragging ", "tillet", true, false},
      {"shell:window|start_dragging", "other", true, false},
      {"shell:window|start_dragging", "Tillet", true, false},
      {"shell:window|start_dragging", "", true, false},
      {"shell:event|listen", "tillet-2", true, false},
      {"shell:window|start_dragging", "tillet", false, false},
      {"shell:menu|popup", "tillet", false, false},
  };
  // The operation, label and local flag are streamed so that a failure names its row.
  for (const auto& c : cases) {
    EXPECT_EQ(permissions.allows(c.operation, c.label, c.local), c.allowed)
        << c.operation << " from \"" << c.label << "\" local=" << c.local;
  }
  // Seven entries means the map holds exactly the seven operations the table expects to pass, and
  // nothing more.
  EXPECT_EQ(permissions.allowed.size(), 7u);
}

TEST(PagePermissions, APermissionWithoutWindowPatternsAllowsNoWindow) {
  PermissionSet set;
  // With an empty pattern list no label can match, so even the local page in "tillet" is refused.
  set.allowed["op"] = Permission{false, {}};
  EXPECT_FALSE(set.allows("op", "tillet", true));
}

TEST(PagePermissions, APermissionOpenToRemotePagesStillNeedsTheWindow) {
  PermissionSet set;
  Permission permission{false, {}};
  // The pattern "t*" is a literal 't' token followed by an any-sequence token, and it is not
  // recursive. It matches "tillet" but not "main".
  permission.windows.push_back(
      GlobPattern{"t*", {{GlobPattern::TokenKind::kChar, "t"}, {GlobPattern::TokenKind::kAnySequence, ""}}, false});
  set.allowed["op"] = permission;
  EXPECT_TRUE(set.allows("op", "tillet", false));
  EXPECT_FALSE(set.allows("op", "main", false));
}

}  // namespace
}  // namespace config
