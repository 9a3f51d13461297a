// The cursor watcher: while pass-through is on, switches it off as soon as the cursor is over a region.
#pragma once

#include <chrono>
#include <string_view>

#include "clickthrough/click_through.h"
#include "shell/app.h"
#include "shell/result.h"
#include "shell/window.h"

namespace clickthrough {

inline constexpr std::chrono::nanoseconds kWatcherPeriod{24'000'000};

// The three readings of one pass, requested always all three and in this order.
struct WatcherReadings {
  shell::Result<shell::CursorPosition> cursor;
  shell::Result<shell::PhysicalPosition> outer;
  shell::Result<double> scale;

  bool ok() const { return cursor.ok() && outer.ok() && scale.ok(); }
};

WatcherReadings read_watcher_readings(shell::Window& window);

// Releases the readings of a pass that cannot go on (one of them failed). Kept on purpose: it does what leaving
// the scope would, but it is the one named place where a failed pass lets go of all three readings at once.
void drop_watcher_readings(WatcherReadings&& readings);

struct PagePoint {
  double x;
  double y;
};

// Physical screen cursor to page pixels of a window without decorations.
PagePoint cursor_to_page(shell::CursorPosition cursor, shell::PhysicalPosition outer, double scale);

// Where a pass ended.
enum class WatcherPass {
  kNoState,
  kPassThroughOff,
  kNoWindow,
  kReadingFailed,
  kNoRegions,
  kMiss,
  kHit,  // set_pass_through(false) was called; its error, if any, is discarded
};

// One pass without the sleep. Holds the region lock only to convert the cursor and scan.
WatcherPass watcher_pass(shell::App& app);

// Sleeps kWatcherPeriod, then runs one pass; forever.
[[noreturn]] void pass_through_watcher(shell::AppHandle app);

// The watcher thread's body. Kept on purpose, apart from the loop it runs: what starts the thread (setup_app)
// names this entry, while the loop and a single pass stay callable without a thread.
[[noreturn]] void watcher_thread_entry(shell::AppHandle app);

}  // namespace clickthrough
