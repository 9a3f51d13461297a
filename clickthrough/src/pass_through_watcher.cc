/*
 * A single watcher pass looks up the registered state. It ends early when pass-through is off or
 * when the window or any reading is missing. Otherwise it converts the cursor to page pixels and
 * scans the regions under regions_mu. On a hit it switches pass-through off through
 * set_pass_through once the lock is released. The thread body loops forever, sleeping
 * kWatcherPeriod (24 ms) before each pass.
 */
#include "clickthrough/pass_through_watcher.h"

#include <memory>
#include <thread>
#include <utility>

#include "config/window_label.h"

namespace clickthrough {

WatcherReadings read_watcher_readings(shell::Window& window) {
  // Three statements, not one braced list, so the readings are requested in this order.
  auto cursor = window.cursor_position();
  auto outer = window.outer_position();
  auto scale = window.scale_factor();
  return WatcherReadings{std::move(cursor), std::move(outer), std::move(scale)};
}

void drop_watcher_readings(WatcherReadings&& readings) { WatcherReadings dropped = std::move(readings); }

// For example, cursor (1300, 500), outer (1000, 200) and scale 2 give page point (150, 150).
PagePoint cursor_to_page(shell::CursorPosition cursor, shell::PhysicalPosition outer, double scale) {
  return PagePoint{(cursor.x - static_cast<double>(outer.x)) / scale,
                   (cursor.y - static_cast<double>(outer.y)) / scale};
}

WatcherPass watcher_pass(shell::App& app) {
  ClickThrough* state = find_click_through(app.state());
  if (!state) return WatcherPass::kNoState;
  // This load is only an early skip. The exchange inside set_pass_through decides whether anything
  // switches.
  if (!state->enabled.load()) return WatcherPass::kPassThroughOff;
  std::shared_ptr<shell::Window> window = app.webview_window(config::kWindowLabel);
  if (!window) return WatcherPass::kNoWindow;

  WatcherReadings readings = read_watcher_readings(*window);
  if (!readings.ok()) {
    drop_watcher_readings(std::move(readings));
    return WatcherPass::kReadingFailed;
  }

  bool hit = false;
  {
    std::lock_guard lock(state->regions_mu);
    // Returning here releases the lock through lock_guard. An empty list ends as kNoRegions, not
    // kMiss.
    if (state->regions.empty()) return WatcherPass::kNoRegions;
    const PagePoint page = cursor_to_page(readings.cursor.value(), readings.outer.value(), readings.scale.value());
    for (const Region& region : state->regions) {
      if (region_contains(region, page.x, page.y)) {
        hit = true;
        break;
      }
    }
  }
  // Pass-through is switched only after the lock block has closed, since regions_mu must not be
  // held while calling the window. Any error from the switch is discarded.
  if (!hit) return WatcherPass::kMiss;
  (void)set_pass_through(*window, app, *state, false);
  return WatcherPass::kHit;
}

void pass_through_watcher(shell::AppHandle app) {
  for (;;) {
    std::this_thread::sleep_for(kWatcherPeriod);
    (void)watcher_pass(*app);
  }
}

void watcher_thread_entry(shell::AppHandle app) { pass_through_watcher(std::move(app)); }

}  // namespace clickthrough
