/*
 * Builds an AppContext for tests from a folder of page files. Each file is read, Brotli-packed and
 * listed under its path relative to the folder. The context gets one transparent window and
 * permissions for a fixed set of window, event and menu operations. The packed bytes and file
 * tables are kept in static deques that only grow and never move their elements, so they last for
 * the whole process.
 */
#include "shell/testing/fixture_context.h"

#include <brotli/encode.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/injected_scripts.h"

namespace shell::testing {
namespace {

struct Packed {
  std::string path;
  std::vector<std::uint8_t> brotli;
  std::size_t size = 0;
};

std::deque<Packed>& packed_store() {
  static std::deque<Packed> store;
  return store;
}

std::deque<std::vector<PageFile>>& table_store() {
  static std::deque<std::vector<PageFile>> store;
  return store;
}

constexpr std::string_view kLabel = "tillet";
constexpr std::string_view kOperations[] = {
    "shell:window|start_dragging",
    "shell:window|toggle_maximize",
    "shell:event|listen",
    "shell:event|unlisten",
    "shell:menu|new",
    "shell:menu|popup",
    "shell:resources|close",
};

// A pattern that matches exactly `label` (which holds no wildcard characters).
GlobPattern exactly(std::string_view label) {
  GlobPattern pattern;
  pattern.text = std::string(label);
  for (char c : label) pattern.tokens.push_back({GlobPattern::TokenKind::kChar, std::string(1, c)});
  return pattern;
}

WindowSettings note_window() {
  WindowSettings window;
  window.label = std::string(kLabel);
  window.url = "index.html";
  window.title = "Quillet";
  window.width = 460.0;
  window.height = 860.0;
  window.transparent = true;
  window.decorations = false;
  window.always_on_top = true;
  window.visible_on_all_workspaces = true;
  window.shadow = false;
  return window;
}

}  // namespace

AppContext fixture_context(const std::filesystem::path& page_dir, const std::string& identifier) {
  auto& files = table_store().emplace_back();
  // Walk order is unspecified, so the table's order follows the file system; folders and other
  // non-regular entries are skipped.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(page_dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto& packed = packed_store().emplace_back();
    // Example: page_dir/js/app.js becomes "/js/app.js"; generic_string uses forward slashes.
    packed.path = "/" + std::filesystem::relative(entry.path(), page_dir).generic_string();
    packed.size = bytes.size();
    // Sized to the encoder's worst-case bound. `out` starts as that capacity and the encoder sets
    // it to the bytes written, which the next resize keeps.
    packed.brotli.resize(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    size_t out = packed.brotli.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const uint8_t*>(bytes.data()), &out, packed.brotli.data());
    packed.brotli.resize(out);
    // The uncompressed size is stored beside the packed bytes.
    files.push_back(PageFile{packed.path, packed.brotli, packed.size});
  }

  AppContext context;
  context.product_name = "Quillet";
  context.version = "0.2.1";
  context.identifier = identifier;
  context.windows.push_back(note_window());
  context.content_security_policy = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";
  for (std::string_view operation : kOperations) {
    Permission permission;
    permission.local_pages_only = true;
    // Every permission is local-only and covers the fixture window's label alone.
    permission.windows.push_back(exactly(kLabel));
    context.permissions.allowed.emplace(std::string(operation), std::move(permission));
  }
  context.page_files = PageFileTable{files, kInjectedScriptHashes, {}};
  return context;
}

}  // namespace shell::testing
