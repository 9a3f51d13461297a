// One window of the application with its web view: window operations, the page's messages and events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "drag_tracking.h"
#include "shell/app.h"
#include "shell/window.h"
#include "shell_operations.h"

namespace shell {

// What a window is handed by its application when it is made: the window reaches the application only through
// these, so the window knows nothing of the application's own class.
struct WindowHost {
  std::weak_ptr<App> app;            // its context, exit requests, and the handle the program's commands receive
  CommandHandler handler = nullptr;  // the program's commands from the page
  std::function<bool()> ended;       // the application's loop has ended
  std::function<void(const std::string& label)> forget_window;  // the window is gone
};

class GtkShellWindow : public Window, public OperationTarget, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Creates the window and its web view from the settings and starts loading its page. Main thread.
  static std::shared_ptr<GtkShellWindow> create(WindowHost host, const WindowSettings& settings,
                                                WebKitWebContext* web_context);
  ~GtkShellWindow() override;

  // Window; start_dragging, toggle_maximize, set_ignore_cursor_events and set_always_on_top are also what the
  // page's shell operations ask of the window (OperationTarget).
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
  void set_interactive_parts(const std::vector<PageRect>& parts) override;

  // OperationTarget
  Status show_menu(const std::vector<MenuEntry>& entries) override;

  // Main thread.
  void emit_to_page(std::string_view event, const Json& payload);
  void destroy();
  bool closed() const { return window_ == nullptr; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }

 private:
  GtkShellWindow(WindowHost host, std::string label);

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
  bool offer_close_to_page();
  void close_offer_settled(unsigned offer, bool taken);
  void on_renderer_ended(WebKitWebProcessTerminationReason reason);
  void begin_move_drag();
  void update_shape();
  // Runs `read(*this)` on the main loop with a bounded wait; fails when the window is gone or closed by then.
  template <class T, class F>
  Result<T> ask_window(F read);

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
  static void composited_cb(GdkScreen*, gpointer);
  static void view_close_cb(WebKitWebView*, gpointer);
  static void close_answer_cb(GObject*, GAsyncResult*, gpointer);
  static gboolean close_unanswered_cb(gpointer);
  static void renderer_ended_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  WindowHost host_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;

  std::vector<WindowEventListener> listeners_;
  WindowOperations operations_{*this};  // the page's shell operations and what they keep

  GdkEvent* last_press_ = nullptr;    // the latest press of any button (menus pop up from it)
  DragTracking drag_;                 // drags start from the latest primary-button press
  GdkDevice* drag_device_ = nullptr;  // the device of that press (a reference held), to read the pointer
  std::mutex ignore_mu_;              // guards ignore_wanted_: the mouse pass-through asked last, from any thread
  bool ignore_wanted_ = false;
  int last_x_ = 0, last_y_ = 0, last_w_ = 0, last_h_ = 0;

  // Where the window's frame is on the screen (logical pixels) and its scale, as of the latest configure, map or
  // scale change: the watcher's readings are answered from these without asking the X server. Main thread.
  bool placed_ = false;
  int placed_x_ = 0, placed_y_ = 0;
  int scale_ = 1;

  // A close request the page was asked about and has not answered yet (0: none), and the timer that closes the
  // window when the answer does not come in time.
  unsigned close_offer_ = 0;
  unsigned close_offers_made_ = 0;
  guint close_timer_ = 0;

  // A transparent window is cut to its page's interactive parts while the screen has no compositing manager
  // (window_shape.h): the parts as the page reported them last, none before its first report. Main thread.
  bool transparent_ = false;
  std::optional<std::vector<PageRect>> interactive_parts_;
  gulong composited_handler_ = 0;

  std::string page_uri_;  // what the web view loads, again after its renderer ended
  int renderer_ends_in_a_row_ = 0;
  std::chrono::steady_clock::time_point last_renderer_end_{};
};

}  // namespace shell
