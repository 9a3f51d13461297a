#include "store/testing/saved_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "config/build_app_context.h"

namespace tillet_lib::saved_files {
namespace {

const std::string& identifier() {
  static const std::string configured = [] {
    auto context = config::build_app_context({}, {}, {});
    if (!context) std::abort();  // the compiled-in texts do not parse: config_tests fail too
    return context.value().identifier;
  }();
  return configured;
}

}  // namespace

std::filesystem::path data_folder() {
  const char* home = std::getenv("XDG_DATA_HOME");
  return std::filesystem::path(home ? home : "") / identifier();
}

std::filesystem::path saved_list() { return data_folder() / "tillet.json"; }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

shell::Json saved_json() { return shell::Json::parse(read_file(saved_list()), nullptr, false); }

}  // namespace tillet_lib::saved_files
