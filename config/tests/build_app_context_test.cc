/*
 * Checks the built context against the fixed configuration: the identity and package fields, the
 * one window's settings and the shell defaults it keeps, and the page-file spans carried through.
 * It also checks the window icon's size and a few of its pixels, and that the thread entry hands
 * its result back. Most tests pass empty spans, which build_app_context accepts because it never
 * looks inside them.
 */
#include "config/build_app_context.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <string_view>

namespace config {
namespace {

using shell::AppContext;
using shell::Icon;
using shell::PageFile;
using shell::PageFileTable;
using shell::PageHashes;
using shell::WindowSettings;

TEST(BuildAppContext, Identity) {
  auto built = build_app_context({}, {}, {});
  ASSERT_TRUE(built.ok()) << built.error();
  const AppContext& context = built.value();
  EXPECT_EQ(context.product_name, "Quillet");
  EXPECT_EQ(context.version, "0.2.1");
  EXPECT_EQ(context.identifier, "org.quillet.tillet");
  EXPECT_EQ(context.package.name, "tillet");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 2u);
  EXPECT_EQ(context.package.version.patch, 1u);
  EXPECT_EQ(context.package.version.pre_release, "");
  EXPECT_EQ(context.package.version.build, "");
  EXPECT_EQ(context.package.description, "A to-do list that prints like a tillet");
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'");
  // The trailing slash comes from parse_url's normalised text; the configured address has none.
  EXPECT_EQ(context.dev_url, "http://localhost:5173/");
  EXPECT_EQ(context.icon_sources.size(), 7u);
}

TEST(BuildAppContext, TheOneWindow) {
  auto built = build_app_context({}, {}, {});
  ASSERT_TRUE(built.ok()) << built.error();
  ASSERT_EQ(built.value().windows.size(), 1u);
  const WindowSettings& w = built.value().windows[0];
  EXPECT_EQ(w.label, "tillet");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quillet");
  EXPECT_EQ(w.width, 460.0);
  EXPECT_EQ(w.height, 860.0);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.visible_on_all_workspaces);
  EXPECT_FALSE(w.shadow);
  // The shell's defaults for the rest.
  EXPECT_TRUE(w.visible && w.focused && w.focusable);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.skip_taskbar || w.fullscreen || w.maximized || w.incognito || w.zoom_hotkeys);
  EXPECT_TRUE(w.drag_drop);
}

TEST(BuildAppContext, CarriesThePageFilesAndHashesItIsGiven) {
  static const std::uint8_t packed[] = {1, 2, 3};
  // The unpacked size 7 against three packed bytes is never checked when building, so any value
  // passes through.
  const PageFile files[] = {{"/index.html", packed, 7}};
  const std::string_view hashes[] = {"sha256-a", "sha256-b"};
  const PageHashes pages[] = {{"/index.html", {}}};
  auto built = build_app_context(files, hashes, pages);
  ASSERT_TRUE(built.ok()) << built.error();
  const PageFileTable& table = built.value().page_files;
  ASSERT_EQ(table.files.size(), 1u);
  EXPECT_EQ(table.files[0].path, "/index.html");
  // Compared by address, so the test requires the table to point at the caller's bytes.
  EXPECT_EQ(table.files[0].brotli.data(), packed);
  ASSERT_EQ(table.injected_script_hashes.size(), 2u);
  EXPECT_EQ(table.injected_script_hashes[1], "sha256-b");
  ASSERT_EQ(table.page_hashes.size(), 1u);
  EXPECT_TRUE(table.page_hashes[0].second.empty());
}

TEST(BuildAppContext, TheWindowIconIsThe32PixelPicture) {
  auto built = build_app_context({}, {}, {});
  ASSERT_TRUE(built.ok()) << built.error();
  const Icon& icon = built.value().window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 × 32 pixels of four bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The byte offset of a pixel is (y · 32 + x) · 4, so (31, 31) lies at 4092, the start of the
  // last pixel.
  auto pixel = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "the rounded corner is transparent";
  EXPECT_EQ(pixel(31, 31)[3], 0);
  // Passes if any one pixel is opaque white and any one opaque pixel falls within the listed
  // colour ranges, wherever they lie in the picture.
  bool white = false, pink = false;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t* p = pixel(x, y);
      white = white || (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255);
      pink = pink || (p[3] == 255 && p[0] > 200 && p[1] < 120 && p[2] > 110 && p[2] < 190);
    }
  }
  EXPECT_TRUE(white);
  EXPECT_TRUE(pink);
}

TEST(ContextThreadEntry, BuildsTheContextOnAThreadAndHandsItBack) {
  const std::string_view hashes[] = {"sha256-x"};
  // result starts empty, so has_value() afterwards shows the thread wrote it.
  ContextThreadData data{{}, hashes, {}, std::nullopt};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, &context_thread_entry, &data), 0);
  // Joining before reading data makes the thread's write to result visible on this thread.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  ASSERT_TRUE(data.result.has_value());
  ASSERT_TRUE(data.result->ok()) << data.result->error();
  EXPECT_EQ(data.result->value().product_name, "Quillet");
  EXPECT_EQ(data.result->value().page_files.injected_script_hashes.size(), 1u);
}

}  // namespace
}  // namespace config
