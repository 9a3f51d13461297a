// Test-only: an application context around a folder of page files, packed with Brotli when the test runs.
#pragma once

#include <filesystem>
#include <string>

#include "config/app_context.h"

namespace shell::testing {

// The one window `tillet` as the program configures it (460 x 860, transparent, undecorated, on top, on all
// workspaces), its page `index.html` from `page_dir`, the policy text and a permission set that allows the
// operations the page uses from `tillet`. The packed files live until the process ends.
config::AppContext fixture_context(const std::filesystem::path& page_dir, const std::string& identifier);

// A glob pattern that matches exactly `label` (no special characters).
config::GlobPattern literal_pattern(const std::string& label);

}  // namespace shell::testing
