/*
 * Grants an operation only when it is listed, the page is local where the permission demands it,
 * and a window pattern matches the label; an empty pattern list grants nothing.
 */
#include <algorithm>
#include <string_view>

#include "shell/app_context.h"

namespace shell {

bool PermissionSet::allows(std::string_view operation, std::string_view window_label, bool local_page) const {
  const auto entry = allowed.find(operation);
  if (entry == allowed.end()) return false;
  const Permission& permission = entry->second;
  if (permission.local_pages_only && !local_page) return false;
  return std::any_of(permission.windows.begin(), permission.windows.end(),
                     [&](const GlobPattern& pattern) { return pattern.matches(window_label); });
}

}  // namespace shell
