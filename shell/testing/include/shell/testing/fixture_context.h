// Test-only: an application context around a folder of page files, packed with Brotli when the test runs.
#pragma once

#include <filesystem>
#include <string>

#include "config/app_context.h"

namespace shell::testing {

// The program's own configuration (config::build_app_context: the window `tillet`, the policy text, the
// permitted operations) with the page files packed from `page_dir` (page `index.html`) and `identifier` in
// place of the program's. The packed files live until the process ends.
config::AppContext fixture_context(const std::filesystem::path& page_dir, const std::string& identifier);

}  // namespace shell::testing
