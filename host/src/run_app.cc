#include "host/run_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "clickthrough/click_through.h"
#include "config/build_app_context.h"
#include "config/packed_page_files.h"
#include "config/window_label.h"
#include "host/dispatch_command.h"
#include "host/setup_app.h"
#include "host/single_instance.h"
#include "shell/app.h"
#include "shell/files.h"
#include "store/saved_list_store.h"

namespace host {
namespace {

// Kept on purpose: the context is built on a thread of its own with an 8 MiB stack, off the main thread, because
// the build is one long straight-line step with a large frame; start-up's failure texts name this thread.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal_stop(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(101);
}

// Runs the context-creation thread with an 8 MiB stack and waits for it.
config::ContextThreadData build_context_on_thread(const StartupSeams& seams) {
  const shell::PageFileTable& packed = config::packed_page_files();
  config::ContextThreadData data{packed.files, packed.injected_script_hashes, packed.page_hashes, std::nullopt};

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  if (rc == 0) rc = seams.create_thread(&thread, &attr, seams.context_entry, &data);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal_stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  (void)pthread_setname_np(thread, "app-context-gen");
  pthread_join(thread, nullptr);
  return data;
}

// Whether this process may make files in `folder` (false too when it does not exist).
bool can_write(const std::filesystem::path& folder) {
  return shell::system_files().faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

// Two copies on one data folder would overwrite each other's saves: a later start brings the running one's
// window forward and ends before any window of its own opens. Building shows no window yet. A start that
// cannot tell whether another copy runs does not run where it could save: without a lock it could be a second
// copy on the same list. In a folder it cannot write to (or make) nothing can be saved, so it runs, and every
// change tells that it was not saved.
std::unique_ptr<RunningInstance> claim_data_folder(const shell::AppHandle& app) {
  auto path = app->app_data_dir();
  if (!path) return nullptr;
  auto ready = ready_data_folder(shell::system_files(), path.value());
  if (!ready) {
    if (can_write(path.value())) {
      fatal_stop("could not make sure that no other copy of tillet runs on " + path.value().string() + ": " +
                 ready.error());
    }
    return nullptr;
  }
  if (!ready.value().not_private.empty()) {
    std::fprintf(stderr, "the data folder %s could not be made private: %s\n", path.value().c_str(),
                 ready.value().not_private.c_str());
  }
  auto claim = claim_single_instance(ready.value().folder, [app] {
    if (auto window = app->webview_window(config::kWindowLabel)) (void)window->present();
  });
  if (!claim) {
    if (can_write(path.value())) {
      fatal_stop("could not make sure that no other copy of tillet runs on " + path.value().string() + ": " +
                 claim.error());
    }
    return nullptr;
  }
  if (!claim.value().running) {
    if (claim.value().no_answer) {
      std::fputs("another copy of tillet runs on this list and does not answer; it was not brought forward\n", stderr);
    } else if (!claim.value().handed_over) {
      std::fputs("another copy of tillet runs on this list and could not be asked to come forward\n", stderr);
    }
    app->exit_process(0);
  }
  return std::move(claim.value().running);
}

}  // namespace

StartupSeams::StartupSeams() : context_entry(&config::context_thread_entry) {}

void run_app() { run_app_with(StartupSeams()); }

shell::Result<shell::AppContext> program_context() {
  const shell::PageFileTable& packed = config::packed_page_files();
  return config::build_app_context(packed.files, packed.injected_script_hashes, packed.page_hashes);
}

shell::Builder program_builder() {
  shell::Builder builder;
  builder.manage(clickthrough::click_through_type_key(), new clickthrough::ClickThrough(),
                 &clickthrough::release_click_through);
  builder.manage(store::saved_list_store_type_key(), new store::SavedListStore(), &store::release_saved_list_store);
  builder.invoke_handler(&dispatch_command);
  builder.setup(&setup_app);
  return builder;
}

void run_app_with(const StartupSeams& seams) {
  shell::Builder builder = program_builder();

  config::ContextThreadData thread = build_context_on_thread(seams);
  if (!thread.result) fatal_stop("the generated application context failed during its creation");
  if (!thread.result->ok()) {
    fatal_stop("the generated application context failed during its creation: " + thread.result->error());
  }

  auto built = std::move(builder).build(std::move(*thread.result).value());
  if (!built) fatal_stop("error while running tillet: " + built.error());
  shell::AppHandle app = std::move(built).value();

  // Start-up's steps on the disk, in this order: the data folder made ready and private; the lock claimed;
  // then, once this is the one copy, the engine's folders secured by the shell as it makes the web context.
  std::unique_ptr<RunningInstance> instance = claim_data_folder(app);
  shell::run(app, [](const shell::RunEvent&) {});
  std::abort();  // run ends the process itself
}

}  // namespace host
