// Test-only: an application context around a folder of page files, packed with Brotli when the test runs.
#pragma once

#include <filesystem>
#include <string>

#include "shell/app_context.h"

namespace shell::testing {

// One window `tillet` shaped like a small desktop note (460 x 860, transparent, undecorated, above others, on
// every desktop, no shadow; title and product name "Quillet"), a content security policy, and a permission set
// that lets the local page in that window drag and maximise it, listen to events and use menus; every other
// shell operation is refused. These are the program's own: config's tests hold them to config::build_app_context,
// which the shell does not call. The page files are packed from `page_dir` (page `index.html`); `identifier`
// names the data folder. The packed files live until the process ends.
AppContext fixture_context(const std::filesystem::path& page_dir, const std::string& identifier);

}  // namespace shell::testing
