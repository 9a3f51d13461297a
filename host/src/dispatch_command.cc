/*
 * Routes a command request, by exact name, through a fixed table to its body, then sends the
 * body's Reply once. The state bodies take the saved-list store from the request's arguments and
 * pass on its results. An error becomes a failure reply, an empty optional value becomes a null
 * success, and any other value is moved into a success reply.
 */
#include "host/dispatch_command.h"

#include <string_view>

#include "clickthrough/click_through_commands.h"
#include "shell/app.h"
#include "shell/command_args.h"
#include "store/saved_list_store.h"

namespace host {
namespace {

// The success reply is produced only if quit returns, which happens only when the exit request was
// accepted. Otherwise the process ends inside quit and no reply is sent.
shell::Reply quit_command(const shell::CommandRequest& request) {
  quit(*request.app);
  return shell::Reply::success();
}

shell::Reply load_state_command(const shell::CommandRequest& request) {
  auto store = store::saved_list_store_arg(request);
  if (!store) return shell::Reply::failure(store.error());
  auto loaded = store.value()->load(*request.app);
  if (!loaded) return shell::Reply::failure(loaded.error());
  // An empty result means there is no saved list, and the page receives null.
  if (!loaded.value()) return shell::Reply::success(nullptr);
  return shell::Reply::success(std::move(*loaded.value()));
}

shell::Reply save_state_command(const shell::CommandRequest& request) {
  // "contents" is read before the store, so a missing or non-string argument is reported first.
  auto contents = shell::arg_string(request, "contents");
  if (!contents) return shell::Reply::failure(contents.error());
  auto store = store::saved_list_store_arg(request);
  if (!store) return shell::Reply::failure(store.error());
  // Null, or where a list changed by someone else since was set aside before it was replaced.
  auto set_aside = store.value()->save(*request.app, contents.value());
  if (!set_aside) return shell::Reply::failure(set_aside.error());
  if (!set_aside.value()) return shell::Reply::success(nullptr);
  return shell::Reply::success(std::move(*set_aside.value()));
}

shell::Reply quarantine_state_command(const shell::CommandRequest& request) {
  auto store = store::saved_list_store_arg(request);
  if (!store) return shell::Reply::failure(store.error());
  auto path = store.value()->quarantine(*request.app);
  if (!path) return shell::Reply::failure(path.error());
  return shell::Reply::success(std::move(path.value()));
}

struct Command {
  std::string_view name;
  shell::Reply (*run)(const shell::CommandRequest& request);
};

// The names are distinct, so the first match in the loop is the only match.
constexpr Command kCommands[] = {
    {"quit", &quit_command},
    {"load_state", &load_state_command},
    {"save_state", &save_state_command},
    {"quarantine_state", &quarantine_state_command},
    {"update_regions", &clickthrough::update_regions_command},
    {"set_click_through", &clickthrough::set_click_through_command},
};

}  // namespace

void quit(shell::App& app) {
  // If the loop takes the exit request, return and let it end the process. If not, clean up here
  // and end the process at once.
  if (app.request_exit(0)) return;
  app.cleanup_before_exit();
  app.exit_process(0);
}

bool dispatch_command(shell::CommandRequest request) {
  for (const Command& command : kCommands) {
    if (request.name != command.name) continue;
    // The body reads the request. Its reply is then moved into request.reply exactly once, and
    // true stops the shell from answering "not found".
    shell::Reply reply = command.run(request);
    request.reply(std::move(reply));
    return true;
  }
  return false;
}

}  // namespace host
