/*
 * Fills the application context from constants fixed at compile time plus the three spans the
 * caller passes in. The two fixed texts that get parsed, the development-server address and the
 * version, are checked on every call, so a malformed one turns the whole build into a failure
 * rather than a half-filled context. The window settings and the permission set come from the two
 * helpers in the anonymous namespace. The page-file table and the window icon are filled last, and
 * nothing here looks inside the page files or hashes.
 */
#include "config/build_app_context.h"

#include <array>
#include <string_view>
#include <utility>

#include "config/semantic_version.h"
#include "config/url.h"
#include "config/window_label.h"
#include "config/window_pattern.h"
#include "window_icon_pixels.h"

namespace config {

using shell::AppContext;
using shell::PageFile;
using shell::PageFileTable;
using shell::PageHashes;
using shell::Permission;
using shell::PermissionSet;
using shell::WindowSettings;

namespace {

constexpr std::string_view kProductName = "Quillet";
// Used twice: as the context's version text and, parsed, as the package version. This text must
// therefore be a valid semantic version or build_app_context fails.
constexpr std::string_view kVersion = "0.2.1";
constexpr std::string_view kIdentifier = "org.quillet.tillet";
constexpr std::string_view kPackageName = "tillet";
constexpr std::string_view kDescription = "A to-do list that prints like a tillet";
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";
constexpr std::string_view kDevUrl = "http://localhost:5173";
constexpr std::string_view kFrontendDist = "page/dist";

// Packaging only: the rendered program icon in the hicolor theme's sizes.
constexpr std::array<std::string_view, 7> kIconSources = {
    "icons/hicolor/16x16/apps/quillet.png",   "icons/hicolor/24x24/apps/quillet.png",
    "icons/hicolor/32x32/apps/quillet.png",   "icons/hicolor/48x48/apps/quillet.png",
    "icons/hicolor/64x64/apps/quillet.png",   "icons/hicolor/128x128/apps/quillet.png",
    "icons/hicolor/256x256/apps/quillet.png",
};

// The shell's own operations that the page uses. Every other operation, the pass-through and always-on-top
// setters among them, stays refused.
constexpr std::array<std::string_view, 7> kPageOperations = {
    "shell:window|start_dragging",
    "shell:window|toggle_maximize",
    "shell:event|listen",
    "shell:event|unlisten",
    "shell:menu|new",
    "shell:menu|popup",
    "shell:resources|close",
};

// Only the fields set here differ from the shell's defaults; the one-window test holds every other
// field to those defaults.
WindowSettings main_window() {
  WindowSettings window;
  window.label = std::string(kWindowLabel);
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 460.0;
  window.height = 860.0;
  window.transparent = true;
  window.decorations = false;
  window.always_on_top = true;
  window.visible_on_all_workspaces = true;
  window.shadow = false;
  return window;
}

// Each operation in kPageOperations gets its own permission, usable only from local pages and only
// in windows whose label matches the compiled pattern of kWindowLabel. The pattern is compiled
// once per operation, so a bad pattern fails on the first one.
shell::Result<PermissionSet> page_permissions() {
  PermissionSet set;
  for (std::string_view operation : kPageOperations) {
    auto pattern = compile_window_pattern(kWindowLabel);
    if (!pattern) return shell::failure(pattern.error());
    Permission permission;
    permission.local_pages_only = true;
    permission.windows.push_back(std::move(pattern).value());
    set.allowed.emplace(std::string(operation), std::move(permission));
  }
  return set;
}

}  // namespace

shell::Result<AppContext> build_app_context(std::span<const PageFile> files,
                                            std::span<const std::string_view> injected_script_hashes,
                                            std::span<const PageHashes> page_hashes) {
  AppContext context;
  context.product_name = std::string(kProductName);
  context.version = std::string(kVersion);
  context.identifier = std::string(kIdentifier);
  context.windows.push_back(main_window());
  context.content_security_policy = std::string(kContentSecurityPolicy);

  auto dev_url = parse_url(kDevUrl);
  if (!dev_url) return shell::failure(dev_url.error());
  context.dev_url = dev_url.value().text();
  context.frontend_dist = std::string(kFrontendDist);
  context.icon_sources.assign(kIconSources.begin(), kIconSources.end());

  // Parsed after the address, so when both texts are bad the address's error is the one returned.
  auto version = parse_semantic_version(kVersion);
  if (!version) return shell::failure(version.error());
  context.package.name = std::string(kPackageName);
  context.package.version = std::move(version).value();
  context.package.description = std::string(kDescription);
  context.package.authors = "";

  auto permissions = page_permissions();
  if (!permissions) return shell::failure(permissions.error());
  context.permissions = std::move(permissions).value();

  // The spans go in as given; nothing here checks the files, the injected hashes or the per-page
  // lists against each other.
  context.page_files = PageFileTable{files, injected_script_hashes, page_hashes};

  // kWindowIconSize² pixels of four bytes each, so 32 × 32 × 4 = 4096 bytes, row by row.
  const auto pixels = window_icon_pixels();
  context.window_icon.width = kWindowIconSize;
  context.window_icon.height = kWindowIconSize;
  context.window_icon.rgba.assign(pixels.begin(), pixels.end());
  return context;
}

}  // namespace config
