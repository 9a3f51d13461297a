/*
 * Posts work to GLib's default main context as idle sources that run once and then free their
 * heap-held function, and refuses the work when the loop no longer accepts messages.
 */
#include "main_thread.h"

#include <glib.h>

namespace shell {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

MainLoop& MainLoop::get() {
  static MainLoop loop;
  return loop;
}

void MainLoop::adopt_current_thread() { main_thread_.store(std::this_thread::get_id()); }

bool MainLoop::on_main_thread() const { return main_thread_.load() == std::this_thread::get_id(); }

bool MainLoop::post(std::function<void()> work) {
  if (!accepting()) return false;
  // The idle source owns the heap copy of the work, and drop deletes it when the source is
  // destroyed.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), drop);
  return true;
}

bool MainLoop::post_high(std::function<void()> work) {
  if (!accepting()) return false;
  g_idle_add_full(G_PRIORITY_HIGH, run_once, new std::function<void()>(std::move(work)), drop);
  return true;
}

}  // namespace shell
