/*
 * Tests the check for a usable render node in a DRI folder and the choice between GPU and CPU
 * rasterisation through an environment variable. Each case builds a fresh temporary folder holding
 * named links, files and folders, and asks `has_usable_render_node` about it.
 */
#include "rendering_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shell {
namespace {

namespace fs = std::filesystem;

// A folder of stand-in nodes: symbolic links to /dev/null are character devices anyone may open.
class DriFolder {
 public:
  DriFolder() {
    // `mkdtemp` replaces the X's in place, so `pattern` then holds the folder it made; on failure
    // `root_` stays empty, which each case asserts against.
    std::string pattern = (fs::temp_directory_path() / "quillet-dri.XXXXXX").string();
    root_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~DriFolder() {
    // A failed removal is ignored so that the destructor never throws.
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

// Only a renderD entry that resolves to a device counts: a card node, a folder, a plain file or a
// dangling link under that name does not.
TEST(UsableRenderNode, OnlyARenderNodeThatIsADeviceCounts) {
  enum Kind { kDevice, kRegularFile, kDangling, kFolder };
  struct Entry {
    std::string name;
    Kind kind;
  };
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    bool usable;
  };
  const Case cases[] = {
      {"no nodes at all", {}, false},
      {"a render node", {{"renderD128", kDevice}}, true},
      {"only the primary node and its aliases", {{"card0", kDevice}, {"by-path", kFolder}}, false},
      {"a render node among others", {{"card0", kDevice}, {"renderD129", kDevice}, {"by-path", kFolder}}, true},
      {"a render node's name on a plain file", {{"renderD128", kRegularFile}}, false},
      {"a render node's name on a link to nothing", {{"renderD128", kDangling}}, false},
      {"a render node's name on a folder", {{"renderD128", kFolder}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder per case, so entries of one case never reach the next.
    DriFolder dri;
    ASSERT_FALSE(dri.path().empty());
    for (const Entry& e : c.entries) {
      const fs::path at = dri.path() / e.name;
      // A link to /dev/null resolves to a character device that any user may open.
      if (e.kind == kDevice) fs::create_symlink("/dev/null", at);
      if (e.kind == kRegularFile) std::ofstream(at) << "x";
      // "gone" is never created, so the link dangles.
      if (e.kind == kDangling) fs::create_symlink(dri.path() / "gone", at);
      if (e.kind == kFolder) fs::create_directory(at);
    }
    EXPECT_EQ(has_usable_render_node(dri.path()), c.usable);
  }
  // A folder that does not exist means no render node.
  EXPECT_FALSE(has_usable_render_node("/nonexistent-quillet-dri"));
}

// The outcome depends on this machine's /dev/dri, so the expectation is chosen by the same check.
TEST(ChooseRasterisation, SwitchesToTheCpuOnlyWithoutARenderNodeAndKeepsAValueAlreadySet) {
  // Unset first so that `choose_rasterisation` decides afresh.
  unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  choose_rasterisation();
  const char* chosen = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  if (has_usable_render_node("/dev/dri")) {
    EXPECT_EQ(chosen, nullptr);
  } else {
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "1");
  }

  // A value already set, even "0", is kept as it is.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", 1);
  choose_rasterisation();
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
}

}  // namespace
}  // namespace shell
