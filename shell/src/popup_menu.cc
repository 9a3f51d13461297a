/*
 * Builds a GTK menu with one item per entry. Each item's activation goes to one shared pick
 * callback, and the menu is destroyed on an idle pass after it closes.
 */
#include "popup_menu.h"

#include <memory>

namespace shell {
namespace {

// One per item. Both fields are handed to the callback on activation, and the callback pointer is
// shared so every item calls the same function.
struct Pick {
  std::string id;
  std::shared_ptr<std::function<void(const std::string&)>> on_pick;
};

void activate_cb(GtkMenuItem*, gpointer data) {
  auto* pick = static_cast<Pick*>(data);
  (*pick->on_pick)(pick->id);
}

gboolean destroy_later(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

void deactivate_cb(GtkMenuShell* menu, gpointer) {
  // "activate" of the picked item comes after "deactivate": destroy the menu only afterwards.
  g_idle_add(destroy_later, menu);
}

}  // namespace

void popup_menu(GtkWidget* attach_to, const std::vector<MenuEntry>& entries, const GdkEvent* trigger,
                std::function<void(const std::string&)> on_pick) {
  auto shared_pick = std::make_shared<std::function<void(const std::string&)>>(std::move(on_pick));
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    // Deleted by the destroy-notify below when the item's handler is disconnected, which happens
    // when the item is destroyed with the menu.
    auto* pick = new Pick{entry.id, shared_pick};
    g_signal_connect_data(
        item, "activate", G_CALLBACK(activate_cb), pick,
        [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), attach_to, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(deactivate_cb), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
}

}  // namespace shell
