// Building the application context from the compiled-in configuration, on the context-creation thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "shell/app_context.h"
#include "shell/result.h"

namespace config {

// The finished context: identity, the one window (kWindowLabel), the content security policy, the page permission
// set, the page files with the injected scripts' hash sources and the per-page hash lists, the window icon.
// Fails only when a fixed text (the development-server address, the version) does not parse.
shell::Result<shell::AppContext> build_app_context(std::span<const shell::PageFile> files,
                                                   std::span<const std::string_view> injected_script_hashes,
                                                   std::span<const shell::PageHashes> page_hashes);

// What the context-creation thread is given and what it hands back.
struct ContextThreadData {
  std::span<const shell::PageFile> files;
  std::span<const std::string_view> injected_script_hashes;
  std::span<const shell::PageHashes> page_hashes;
  // Set by the thread before it ends: the context, or why building it stopped.
  std::optional<shell::Result<shell::AppContext>> result;
};

// The context-creation thread's body (a pthread start routine); `data` is a ContextThreadData. Returns null.
void* context_thread_entry(void* data);

}  // namespace config
