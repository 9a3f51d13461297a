// What the shell builds an application from: identity, windows, page policy and permissions, the packed page
// files, the window icon. The program fills it in; the shell only reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// One embedded page file: Brotli-compressed bytes keyed by the exact absolute path ("/index.html").
struct PageFile {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
  std::size_t unpacked_size;
};

// The extra hash sources of one page: its path and its sources.
using PageHashes = std::pair<std::string_view, std::span<const std::string_view>>;

// Generated at build time from the page build (tools/). Read-only, may be served from any thread.
struct PageFileTable {
  std::span<const PageFile> files;
  // "sha256-<base64>" sources of every script the shell injects into every page.
  std::span<const std::string_view> injected_script_hashes;
  // Per-page extra hash sources (empty for "/index.html").
  std::span<const PageHashes> page_hashes;
};

// The file stored under exactly `path` ("/index.html", "/assets/…"), or null.
const PageFile* find_page_file(const PageFileTable& table, std::string_view path);

// The hash sources listed for the page at `path` besides the injected scripts' (none when unlisted).
std::span<const std::string_view> page_hash_sources(const PageFileTable& table, std::string_view path);

struct WindowSettings {
  std::string label;
  std::string url;  // resolved against the page files
  std::string title;
  double width = 800.0;
  double height = 600.0;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool skip_taskbar = false;
  bool fullscreen = false;
  bool maximized = false;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool drag_drop = true;

  bool operator==(const WindowSettings&) const = default;
};

// A compiled shell-style glob over window labels (`?`, `*`, `**`, bracket classes).
struct GlobPattern {
  enum class TokenKind { kChar, kAnyChar, kAnySequence, kAnyRecursiveSequence, kAnyWithin, kAnyExcept };
  struct Token {
    TokenKind kind;
    std::string chars;  // the character for kChar; the listed characters for the classes

    bool operator==(const Token&) const = default;
  };
  std::string text;
  std::vector<Token> tokens;
  bool recursive = false;

  bool matches(std::string_view label) const;
  bool operator==(const GlobPattern&) const = default;
};

// Which of the shell's own operations the page may call, and from where.
struct Permission {
  bool local_pages_only = true;
  std::vector<GlobPattern> windows;

  bool operator==(const Permission&) const = default;
};

struct PermissionSet {
  std::map<std::string, Permission, std::less<>> allowed;  // by operation id, e.g. "shell:window|start_dragging"

  bool allows(std::string_view operation, std::string_view window_label, bool local_page) const;
};

struct PackageInfo {
  std::string name;
  struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release, build;
  } version;
  std::string description;
  std::string authors;
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user data folder
  std::vector<WindowSettings> windows;
  std::string content_security_policy;
  // Kept on purpose, though nothing in this program reads them: the context is the whole configuration,
  // development and packaging settings included, and building it checks their fixed texts at every start.
  std::string dev_url;                    // the development server: parsed when the context is built, never contacted
  std::string frontend_dist;              // where the page build lies; the program serves its embedded copy instead
  std::vector<std::string> icon_sources;  // the packaged icon files, placed by the install only
  PackageInfo package;                    // name, description, authors and the version, parsed at every start
  PermissionSet permissions;
  PageFileTable page_files;
  Icon window_icon;
  // Whether a WebDriver session may drive the page. Only test builds ask for it; the program leaves it off.
  bool automation = false;
};

}  // namespace shell
