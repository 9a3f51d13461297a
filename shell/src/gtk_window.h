// One window of the application with its web view: window operations, the page's messages and events.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "page_message.h"
#include "popup_menu.h"
#include "shell/window.h"

namespace shell {

class GtkShellApp;

class GtkShellWindow : public Window, public ShellOperations, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Creates the window and its web view from the settings and starts loading its page. Main thread.
  static std::shared_ptr<GtkShellWindow> create(const std::shared_ptr<GtkShellApp>& app,
                                                const WindowSettings& settings,
                                                WebKitWebContext* web_context);
  ~GtkShellWindow() override;

  // Window
  const std::string& label() const override { return label_; }
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_always_on_top(bool on) override;
  Result<CursorPosition> cursor_position() override;
  Result<PhysicalPosition> outer_position() override;
  Result<double> scale_factor() override;
  Status start_dragging() override;
  Status toggle_maximize() override;
  Status present() override;
  bool add_event_listener(WindowEventListener listener) override;

  // ShellOperations: the permitted `shell:` operations of this window's page.
  Reply run(std::string_view operation, const Json& args) override;

  // Main thread.
  void emit_to_page(std::string_view event, const Json& payload);
  void close();
  void destroy();
  bool closed() const { return window_ == nullptr; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }

 private:
  GtkShellWindow(const std::shared_ptr<GtkShellApp>& app, std::string label);

  void build(const WindowSettings& settings, WebKitWebContext* web_context);
  void connect_signals();
  void dispatch(const WindowEvent& event);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void on_press(GdkEventButton* event);
  void on_release(GdkEventButton* event);
  void on_motion(GdkEventMotion* event);
  void on_configure();
  void remember_placement();
  void on_destroyed();
  void on_renderer_ended(WebKitWebProcessTerminationReason reason);
  bool moved_past_threshold(double x_root, double y_root) const;
  void begin_drag();

  Status set_ignore_cursor_events_now(bool ignore);
  Status set_always_on_top_now(bool on);

  static gboolean message_cb(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean press_cb(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean release_cb(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean motion_cb(GtkWidget*, GdkEventMotion*, gpointer);
  static gboolean focus_cb(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean configure_cb(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean delete_cb(GtkWidget*, GdkEvent*, gpointer);
  static void destroy_cb(GtkWidget*, gpointer);
  static void scale_cb(GObject*, GParamSpec*, gpointer);
  static gboolean map_cb(GtkWidget*, GdkEvent*, gpointer);
  static void view_close_cb(WebKitWebView*, gpointer);
  static void renderer_ended_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  std::weak_ptr<GtkShellApp> app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;

  std::vector<WindowEventListener> listeners_;
  std::set<std::string, std::less<>> listened_;
  std::map<std::uint32_t, std::vector<MenuEntry>> menus_;
  std::uint32_t next_rid_ = 1;

  GdkEvent* last_press_ = nullptr;   // the latest press of any button (menus pop up from it)
  GdkEvent* drag_press_ = nullptr;   // the latest primary-button press (drags start from it)
  bool primary_held_ = false;
  std::mutex ignore_mu_;       // guards ignore_wanted_: the mouse pass-through asked last, from any thread
  bool ignore_wanted_ = false;
  bool drag_pending_ = false;
  int last_x_ = 0, last_y_ = 0, last_w_ = 0, last_h_ = 0;

  // Where the window's frame is on the screen (logical pixels) and its scale, as of the latest configure, map or
  // scale change: the watcher's readings are answered from these without asking the X server. Main thread.
  bool placed_ = false;
  int placed_x_ = 0, placed_y_ = 0;
  int scale_ = 1;

  std::string page_uri_;  // what the web view loads, again after its renderer ended
  int renderer_ends_in_a_row_ = 0;
  std::chrono::steady_clock::time_point last_renderer_end_{};
};

}  // namespace shell
