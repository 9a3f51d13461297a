#include "shell/testing/fixture_context.h"

#include <brotli/encode.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "config/build_app_context.h"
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

  auto built = config::build_app_context(files, kInjectedScriptHashes, {});
  if (!built) std::abort();  // the compiled-in texts do not parse: config_tests fail too
  config::AppContext context = std::move(built).value();
  context.identifier = identifier;
  return context;
}

}  // namespace shell::testing
