/*
 * Test helpers that locate the saved list under $XDG_DATA_HOME and read, parse and write it. The
 * folder name is the identifier that config::build_app_context yields for empty inputs, worked out
 * once and cached. Every reader opens and parses the file again on each call. The JSON readers
 * test each key and type before using it, so a malformed list gives 0 or an empty result instead
 * of throwing.
 */
#include "store/testing/saved_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "config/build_app_context.h"

namespace store::testing {
namespace {

const std::string& identifier() {
  // Built on first use only; aborting here stops every test at once rather than letting them look
  // in a wrong folder.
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
  // With XDG_DATA_HOME unset the result is relative: just the identifier, taken from the working
  // folder.
  return std::filesystem::path(home ? home : "") / identifier();
}

std::filesystem::path saved_list() { return data_folder() / "tillet.json"; }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

shell::Json saved_json() { return shell::Json::parse(read_file(saved_list()), nullptr, false); }

int saved_version() {
  const shell::Json saved = saved_json();
  if (!saved.is_object() || !saved.contains("version") || !saved["version"].is_number_integer()) return 0;
  return saved["version"].get<int>();
}

std::vector<shell::Json> saved_items() {
  const shell::Json saved = saved_json();
  if (!saved.is_object() || !saved.contains("tillet") || !saved["tillet"].is_object()) return {};
  // A tillet with no "items" key gets an empty array, and so no items.
  const shell::Json& items = saved["tillet"].value("items", shell::Json::array());
  if (!items.is_array()) return {};
  return std::vector<shell::Json>(items.begin(), items.end());
}

std::vector<std::string> saved_item_texts() {
  std::vector<std::string> texts;
  for (const shell::Json& item : saved_items()) {
    texts.push_back(item.is_object() && item.contains("text") && item["text"].is_string()
                        ? item["text"].get<std::string>()
                        : std::string());
  }
  return texts;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // create_directories throws on failure; the write itself reports nothing, so a failed write
  // shows up only as different contents later.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace store::testing
