/*
 * Holds the packed page table to the page build on disk. Every regular file under the build
 * directory must be found by its absolute path, carry its exact size and unpack to its exact
 * bytes, and the set of packed paths must equal the set of built ones. The tests also check that
 * lookups match paths exactly and that the injected-script hashes match the shell's list.
 */
#include "config/packed_page_files.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "shell/app_context.h"
#include "shell/injected_scripts.h"

namespace config {
namespace {

using shell::PageFile;
using shell::PageFileTable;

namespace fs = std::filesystem;

// The output buffer is sized from unpacked_size. If decoding fails, the function returns
// "<corrupt>" instead of partial bytes. On success, size holds the count of bytes written and the
// string is trimmed to it.
std::string unpack(const PageFile& file) {
  std::string out(file.unpacked_size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return "<corrupt>";
  out.resize(size);
  return out;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackedPageFiles, EveryFileOfThePageBuildUnpacksToItsExactBytes) {
  const fs::path root = QUILLET_PAGE_DIST;
  const PageFileTable& table = packed_page_files();
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // A file at "assets/app.js" under root becomes "/assets/app.js"; generic_string uses '/' as
    // the separator on every platform.
    const std::string path = "/" + entry.path().lexically_relative(root).generic_string();
    built.insert(path);
    const PageFile* file = find_page_file(table, path);
    ASSERT_NE(file, nullptr) << path;
    const std::string bytes = read(entry.path());
    EXPECT_EQ(file->unpacked_size, bytes.size()) << path;
    EXPECT_TRUE(unpack(*file) == bytes) << path << " does not unpack to the page build's bytes";
  }
  std::set<std::string> packed;
  for (const PageFile& file : table.files) packed.insert(std::string(file.path));
  // The two sets must be equal both ways: no built file is missing from the table, and the table
  // holds nothing the build lacks.
  EXPECT_EQ(packed, built);
  EXPECT_TRUE(built.count("/index.html"));
}

TEST(PackedPageFiles, UnknownPathsFindNothing) {
  const PageFileTable& table = packed_page_files();
  // Near misses of a real path: the root, the empty path, a missing slash, a wrong case, a
  // trailing or doubled slash, a bare directory and a dot-dot segment. Each must find nothing.
  static const char* const cases[] = {
      "/",       "",         "index.html", "/index.htm",    "/INDEX.HTML", "/index.html/", "//index.html",
      "/assets", "/assets/", "/nope.js",   "/../index.html"};
  for (const char* path : cases) EXPECT_EQ(find_page_file(table, path), nullptr) << path;
}

TEST(PackedPageFiles, TheEntryPageListsNoHashesOfItsOwn) {
  EXPECT_TRUE(page_hash_sources(packed_page_files(), "/index.html").empty());
  EXPECT_TRUE(page_hash_sources(packed_page_files(), "/nope.html").empty());
}

TEST(PackedPageFiles, CarriesTheHashSourcesOfTheShellsInjectedScripts) {
  const auto hashes = packed_page_files().injected_script_hashes;
  // The table must hold the same count and order as the shell's list, and at least one entry.
  ASSERT_EQ(hashes.size(), std::size(shell::kInjectedScriptHashes));
  ASSERT_FALSE(hashes.empty());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(hashes[i], shell::kInjectedScriptHashes[i]);
    EXPECT_TRUE(hashes[i].starts_with("sha256-")) << hashes[i];
  }
}

}  // namespace
}  // namespace config
