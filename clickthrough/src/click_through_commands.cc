/*
 * Each command wrapper takes its arguments from the request in the protocol's order and stops at
 * the first one that fails, so the body runs only with all of them in hand. update_regions decodes
 * the whole array first. Only then does it give the rectangles to the calling window and swap the
 * stored list under the region lock. set_click_through hands straight to set_pass_through, which
 * owns the exchange-and-emit logic.
 */
#include "clickthrough/click_through_commands.h"

#include <utility>
#include <vector>

#include "shell/command_args.h"

namespace clickthrough {

shell::Status update_regions(ClickThrough& state, const shell::Json& regions, shell::Window* window) {
  auto decoded = decode_regions(regions);
  // A refusal returns before the window or the stored list is touched, so both keep the previous
  // regions.
  if (!decoded) return shell::failure(shell::argument_error("update_regions", "regions", decoded.error()));
  // The calling window draws only these parts while the screen has no compositing manager.
  if (window) {
    std::vector<shell::PageRect> parts;
    parts.reserve(decoded.value().size());
    for (const Region& r : decoded.value()) parts.push_back(shell::PageRect{r.x, r.y, r.w, r.h});
    window->set_interactive_parts(parts);
  }
  {
    // The lock covers only the move. The window call above stays outside it, as the rule on
    // regions_mu requires.
    std::lock_guard lock(state.regions_mu);
    state.regions = std::move(decoded.value());
  }
  return shell::success();
}

shell::Status set_click_through(shell::Window& window, shell::App& app, ClickThrough& state, bool ignore) {
  return set_pass_through(window, app, state, ignore);
}

shell::Reply update_regions_command(const shell::CommandRequest& request) {
  auto state = click_through_state_arg(request);
  if (!state) return shell::Reply::failure(state.error());
  auto regions = shell::arg_array(request, "regions");
  if (!regions) return shell::Reply::failure(regions.error());
  // A request without a window passes nullptr, and then only the stored list changes.
  return shell::Reply::from(update_regions(*state.value(), *regions.value(), request.window.get()));
}

shell::Reply set_click_through_command(const shell::CommandRequest& request) {
  auto window = shell::arg_webview_window(request);
  if (!window) return shell::Reply::failure(window.error());
  auto state = click_through_state_arg(request);
  if (!state) return shell::Reply::failure(state.error());
  auto ignore = shell::arg_bool(request, "ignore");
  if (!ignore) return shell::Reply::failure(ignore.error());
  return shell::Reply::from(set_click_through(*window.value(), *request.app, *state.value(), ignore.value()));
}

}  // namespace clickthrough
