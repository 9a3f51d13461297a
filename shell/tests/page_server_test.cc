/*
 * Tests the page-serving layer: building the policy header by adding the shell's injected script
 * hashes and any per-page hashes to `script-src`, choosing a MIME type from a path's extension,
 * recognising the application's own origin, and serving page files with status, body, type and
 * policy. The serving tests read expected bytes from the build-time folders
 * `QUILLET_SHELL_FIXTURE_PAGE` and `QUILLET_PAGE_DIST` and compare them with what
 * `serve_page_file` unpacks from the context's file table.
 */
#include "page_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/injected_scripts.h"
#include "shell/testing/fixture_context.h"

namespace shell {
namespace {

// Has no `script-src` directive, so each case built on it checks that one is appended, starting
// with 'self'.
constexpr std::string_view kPolicy = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";

// Reads the whole file in binary mode so that the comparison is byte for byte; a file that cannot
// be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PolicyHeader, AddsTheInjectedAndThePagesHashSourcesToScriptSrc) {
  static constexpr std::string_view injected[] = {"sha256-AAA=", "sha256-BBB="};
  static constexpr std::string_view page_own[] = {"sha256-PPP="};
  static const std::pair<std::string_view, std::span<const std::string_view>> per_page[] = {{"/page.html", page_own}};
  // No files, the two injected hashes for every page, and one extra hash only for "/page.html".
  PageFileTable table{{}, injected, per_page};

  struct Case {
    std::string_view policy;
    std::string_view path;
    std::string_view expected;
  };
  // Cases in order: a policy without `script-src` gains one at its end; a page with its own hash
  // gets it after the injected ones; an existing `script-src` keeps its sources and the directives
  // after it; a trailing ';' leaves no empty directive.
  const Case cases[] = {
      {kPolicy, "/index.html",
       "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
       "script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
      {kPolicy, "/page.html",
       "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
       "script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-PPP='"},
      {"default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src data:", "/index.html",
       "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; img-src data:"},
      {"default-src 'self';", "/index.html", "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
  };
  for (const auto& c : cases) {
    // The policy and path in the message tell which case failed.
    EXPECT_EQ(policy_header(c.policy, table, c.path), c.expected) << c.policy << " for " << c.path;
  }
}

TEST(PolicyHeader, TheServedHeaderCarriesTheHashesOfTheScriptsTheShellInjects) {
  PageFileTable table{{}, kInjectedScriptHashes, {}};
  const std::string header = policy_header(kPolicy, table, "/index.html");
  // Exactly two injected scripts are expected, so adding one means changing this count.
  ASSERT_EQ(std::size(kInjectedScriptHashes), 2u);
  for (const auto hash : kInjectedScriptHashes) {
    EXPECT_TRUE(hash.starts_with("sha256-")) << hash;
    // 7 characters of "sha256-" plus 44 of base64, since 32 bytes make 11 groups of 4 characters
    // with one '=' of padding.
    EXPECT_EQ(hash.size(), 7u + 44u) << hash;  // base64 of 32 bytes
    EXPECT_NE(header.find("'" + std::string(hash) + "'"), std::string::npos) << header;
  }
  // `kPolicy` has no `script-src`, so the hashes go after it and the original text stays as the
  // prefix.
  EXPECT_TRUE(header.starts_with(kPolicy)) << header;
}

TEST(MimeType, FollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-1a2b3c4d.js", "text/javascript"},
      {"/assets/core-1a2b3c4d.mjs", "text/javascript"},
      {"/assets/index-1a2b3c4d.css", "text/css"},
      {"/assets/pixel-1a2b3c4d.woff2", "font/woff2"},
      {"/assets/pixel-1a2b3c4d.woff", "font/woff"},
      {"/assets/face.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/icon.PNG", "image/png"},
      {"/assets/no-extension", "application/octet-stream"},
      {"/assets.d/file", "application/octet-stream"},
  };
  // The extension match ignores case (".PNG"), and a dot in a folder name ("/assets.d/file") is no
  // extension, so both unknown cases fall back to octet-stream.
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(AppUri, OnlyTheApplicationsOwnOrigin) {
  EXPECT_TRUE(is_app_uri("app://localhost/index.html"));
  EXPECT_TRUE(is_app_uri("app://localhost/"));
  EXPECT_FALSE(is_app_uri("app://localhost"));
  // The host must match whole: a host that only starts with "localhost" is refused.
  EXPECT_FALSE(is_app_uri("app://localhost.evil/index.html"));
  EXPECT_FALSE(is_app_uri("app://other/index.html"));
  EXPECT_FALSE(is_app_uri("https://localhost/index.html"));
  EXPECT_FALSE(is_app_uri("about:blank"));
}

TEST(ServePageFile, FixtureFilesUnpackWithTypeAndPolicyAndUnknownPathsAre404) {
  const std::filesystem::path dir = QUILLET_SHELL_FIXTURE_PAGE;
  const auto context = testing::fixture_context(dir, "org.example.test");
  for (const char* name : {"index.html", "fixture.js", "fixture.css", "data.json"}) {
    const auto response = serve_page_file(context, std::string("/") + name);
    EXPECT_EQ(response.status, 200) << name;
    EXPECT_EQ(response.body, read_file(dir / name)) << name;
    EXPECT_EQ(response.content_type, mime_type_for(name)) << name;
    // The test expects every fixture file to carry the same policy as "/index.html".
    EXPECT_EQ(response.policy, policy_header(context.content_security_policy, context.page_files, "/index.html"));
  }
  // Lookup is exact: "/" is not mapped to index.html, and a missing leading slash, other case,
  // trailing slash or doubled slash all give 404.
  for (const char* path : {"/", "/missing.js", "index.html", "/INDEX.HTML", "/index.html/", "//index.html"}) {
    const auto response = serve_page_file(context, path);
    EXPECT_EQ(response.status, 404) << path;
    // Even a 404 carries a policy.
    EXPECT_FALSE(response.policy.empty()) << path;
  }
}

TEST(ServePageFile, ACorruptFileIsAServerErrorNotGarbage) {
  static const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x13, 0x37};
  // The stored bytes do not unpack as a file, so the server must answer 500 rather than pass them
  // on.
  static const PageFile files[] = {{"/index.html", garbage, 391}};
  // A default context with only the file table set.
  AppContext context;
  context.page_files.files = files;
  EXPECT_EQ(serve_page_file(context, "/index.html").status, 500);
}

// Every regular file of the page build must be served with its exact bytes and a type the server
// knows, and the table must hold no more entries than there are files.
TEST(ServePageFile, EveryPageBuildFileIsServedAsItsBytes) {
  const std::filesystem::path dist = QUILLET_PAGE_DIST;
  AppContext context = testing::fixture_context(dist, "org.example.test");
  context.content_security_policy = std::string(kPolicy);
  const PageFileTable& table = context.page_files;
  std::size_t on_disk = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    // `generic_string` gives '/' separators, matching the paths the table is looked up by.
    const std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    const auto response = serve_page_file(context, path);
    ASSERT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, read_file(entry.path())) << path;
    // Octet-stream here would mean an extension that `mime_type_for` does not know.
    EXPECT_NE(response.content_type, "application/octet-stream") << path;
  }
  // Together with the loop, equal counts mean the table and the build folder hold the same files.
  EXPECT_EQ(table.files.size(), on_disk);
  EXPECT_EQ(serve_page_file(context, "/index.html").content_type, "text/html");
}

}  // namespace
}  // namespace shell
