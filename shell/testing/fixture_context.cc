#include "shell/testing/fixture_context.h"

#include <brotli/encode.h>

#include <deque>
#include <fstream>
#include <iterator>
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

std::deque<std::vector<config::PageFile>>& table_store() {
  static std::deque<std::vector<config::PageFile>> store;
  return store;
}

}  // namespace

config::GlobPattern literal_pattern(const std::string& label) {
  config::GlobPattern pattern;
  pattern.text = label;
  for (char c : label) pattern.tokens.push_back({config::GlobPattern::TokenKind::kChar, std::string(1, c)});
  return pattern;
}

config::AppContext fixture_context(const std::filesystem::path& page_dir, const std::string& identifier) {
  auto& files = table_store().emplace_back();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(page_dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto& packed = packed_store().emplace_back();
    packed.path = "/" + std::filesystem::relative(entry.path(), page_dir).generic_string();
    packed.size = bytes.size();
    packed.brotli.resize(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    size_t out = packed.brotli.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const uint8_t*>(bytes.data()), &out, packed.brotli.data());
    packed.brotli.resize(out);
    files.push_back(config::PageFile{packed.path, packed.brotli, packed.size});
  }

  config::AppContext context;
  context.product_name = "Quillet";
  context.version = "0.2.1";
  context.identifier = identifier;
  config::WindowSettings window;
  window.label = "tillet";
  window.url = "index.html";
  window.title = "Quillet";
  window.width = 460.0;
  window.height = 860.0;
  window.transparent = true;
  window.decorations = false;
  window.always_on_top = true;
  window.visible_on_all_workspaces = true;
  window.shadow = false;
  context.windows.push_back(window);
  context.content_security_policy = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";
  for (const char* op : {"shell:window|start_dragging", "shell:window|toggle_maximize", "shell:event|listen",
                         "shell:event|unlisten", "shell:menu|new", "shell:menu|popup", "shell:resources|close"}) {
    config::Permission permission;
    permission.windows.push_back(literal_pattern("tillet"));
    context.permissions.allowed.emplace(op, std::move(permission));
  }
  context.page_files.files = files;
  context.page_files.injected_script_hashes = kInjectedScriptHashes;
  return context;
}

}  // namespace shell::testing
