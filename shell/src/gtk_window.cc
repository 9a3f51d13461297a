#include "gtk_window.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "main_thread.h"
#include "page_server.h"
#include "popup_menu.h"
#include "shell/injected_scripts.h"
#include "window_shape.h"
#include "x11_time.h"

namespace shell {
namespace {

constexpr const char* kMessageHandler = "quillet";
// A renderer that ends this many times in a row, each time within the interval after the previous end, is
// given up: the program ends rather than reload forever.
constexpr int kRendererEndsBeforeGivingUp = 3;
constexpr std::chrono::seconds kRendererEndInterval{10};
constexpr int kRendererGaveUpExitCode = 101;
// The window manager's close request as the page hears it, and how long the shell waits for the page to take it.
constexpr const char* kCloseRequestedEvent = "shell:close-requested";
constexpr guint kCloseAnswerMs = 2000;

// A close request put to the page, as its answer and its timer see it.
struct CloseOffer {
  std::weak_ptr<GtkShellWindow> window;
  unsigned offer;
};

std::string page_uri(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  std::string uri(kPageOrigin);
  if (!url.starts_with('/')) uri += '/';
  return uri + url;
}

Error closed_window() { return failure("the window is closed"); }

PointerPress pointer_press(const GdkEventButton& event) {
  return PointerPress{event.button, RootPoint{event.x_root, event.y_root}, event.time};
}

WebKitUserScript* user_script(std::string_view source) {
  const std::string text(source);
  return webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

void set_icon(GtkWindow* window, const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                                int(icon.width * 4));
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

// The configured size, made no larger than the work area of the monitor the window opens on: the one under the
// pointer, where window managers place a new window, else the primary one. A window taller than the screen has
// its foot cut off by the screen's edge, or is pushed up past the screen's top by a window manager that keeps it
// clear of a panel. Where the screen has room for it, the configured size stays.
std::pair<int, int> size_within_work_area(GtkWidget* window, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return {width, height};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return {width, height};
  return {std::min(width, area.width), std::min(height, area.height)};
}

}  // namespace

GtkShellWindow::GtkShellWindow(WindowHost host, std::string label) : host_(std::move(host)), label_(std::move(label)) {}

GtkShellWindow::~GtkShellWindow() {
  if (composited_handler_ && window_) g_signal_handler_disconnect(gtk_widget_get_screen(window_), composited_handler_);
  if (last_press_) gdk_event_free(last_press_);
  if (drag_device_) g_object_unref(drag_device_);
}

std::shared_ptr<GtkShellWindow> GtkShellWindow::create(WindowHost host, const WindowSettings& settings,
                                                       WebKitWebContext* web_context) {
  std::shared_ptr<GtkShellWindow> window(new GtkShellWindow(std::move(host), settings.label));
  window->page_uri_ = page_uri(settings.url);
  window->build(settings, web_context);
  window->remember_placement();
  return window;
}

void GtkShellWindow::build(const WindowSettings& settings, WebKitWebContext* web_context) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, settings.title.c_str());
  const auto [width, height] = size_within_work_area(window_, int(std::lround(settings.width)),
                                                     int(std::lround(settings.height)));
  gtk_window_set_default_size(win, width, height);
  gtk_window_set_decorated(win, settings.decorations);
  gtk_window_set_resizable(win, settings.resizable);
  gtk_window_set_deletable(win, settings.closable);
  gtk_window_set_keep_above(win, settings.always_on_top);
  if (settings.visible_on_all_workspaces) gtk_window_stick(win);
  gtk_window_set_skip_taskbar_hint(win, settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, settings.skip_taskbar);
  gtk_window_set_focus_on_map(win, settings.focused);
  gtk_window_set_accept_focus(win, settings.focusable);
  if (settings.fullscreen) gtk_window_fullscreen(win);
  if (settings.maximized) gtk_window_maximize(win);
  if (auto app = host_.app.lock()) set_icon(win, app->context().window_icon);

  transparent_ = settings.transparent;
  if (settings.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (visual) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  content_ = webkit_user_content_manager_new();
  for (std::string_view source : {kBridgeScript, kDragRegionScript}) {
    WebKitUserScript* script = user_script(source);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, nullptr);

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(web_settings, TRUE);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  // Accelerated compositing: without it the transparent view keeps stale pixels where the page turns
  // transparent again. How it rasterises is chosen at start-up (choose_rasterisation).
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);

  // A view a WebDriver session may drive is marked so when it is made; only a context that allows automation asks.
  // Such a view also writes the page's console, uncaught errors included, to standard output for the driver.
  const bool automated = webkit_web_context_is_automation_allowed(web_context);
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, automated);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content_, "settings", web_settings, "is-controlled-by-automation", automated,
                                       nullptr));
  g_object_unref(web_settings);
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  connect_signals();
  webkit_web_view_load_uri(view_, page_uri(settings.url).c_str());
  if (settings.visible) gtk_widget_show_all(window_);
}

void GtkShellWindow::connect_signals() {
  const std::string message_signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(content_, message_signal.c_str(), G_CALLBACK(message_cb), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(context_menu_cb), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(press_cb), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(release_cb), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(motion_cb), this);
  g_signal_connect(view_, "close", G_CALLBACK(view_close_cb), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(renderer_ended_cb), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(focus_cb), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(focus_cb), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(configure_cb), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(scale_cb), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(map_cb), this);
  if (transparent_) {
    composited_handler_ = g_signal_connect(gtk_widget_get_screen(window_), "composited-changed",
                                           G_CALLBACK(composited_cb), this);
  }
}

// ---- window operations ----

Status GtkShellWindow::set_ignore_cursor_events_now(bool ignore) {
  if (closed()) return closed_window();
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return failure("the window is not realized");
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
  return success();
}

// Callers on the main thread are served at once and others later, so a posted change may run after a newer
// one: every call records the value asked last, and a posted change applies that value rather than its own.
Status GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  auto& loop = MainLoop::get();
  {
    std::lock_guard lock(ignore_mu_);
    ignore_wanted_ = ignore;
    if (loop.on_main_thread()) return set_ignore_cursor_events_now(ignore);
  }
  return post_while_alive(weak_from_this(), [](GtkShellWindow& self) {
    std::lock_guard lock(self.ignore_mu_);
    (void)self.set_ignore_cursor_events_now(self.ignore_wanted_);
  });
}

void GtkShellWindow::set_interactive_parts(const std::vector<PageRect>& parts) {
  interactive_parts_ = parts;
  update_shape();
}

// Only a transparent window is shaped, and only once its page has said which parts of it count.
void GtkShellWindow::update_shape() {
  if (closed() || !transparent_) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return;
  apply_window_shape(gdk_window, gdk_screen_is_composited(gtk_widget_get_screen(window_)), interactive_parts_);
}

void GtkShellWindow::composited_cb(GdkScreen*, gpointer self) { static_cast<GtkShellWindow*>(self)->update_shape(); }

// Window managers ignore a request to raise a window that carries no recent user time, so the request takes
// the X server's current time.
Status GtkShellWindow::present() {
  return post_while_alive(weak_from_this(), [](GtkShellWindow& self) {
    if (self.closed()) return;
    gtk_window_present_with_time(GTK_WINDOW(self.window_), x11_server_time(gtk_widget_get_window(self.window_)));
  });
}

Status GtkShellWindow::set_always_on_top_now(bool on) {
  if (closed()) return closed_window();
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  return success();
}

Status GtkShellWindow::set_always_on_top(bool on) {
  auto& loop = MainLoop::get();
  if (loop.on_main_thread()) return set_always_on_top_now(on);
  return post_while_alive(weak_from_this(), [on](GtkShellWindow& self) { (void)self.set_always_on_top_now(on); });
}

template <class T, class F>
Result<T> GtkShellWindow::ask_window(F read) {
  return MainLoop::get().ask<T>([weak = weak_from_this(), read = std::move(read)]() -> Result<T> {
    auto self = weak.lock();
    if (!self || self->closed()) return closed_window();
    return read(*self);
  });
}

Result<CursorPosition> GtkShellWindow::cursor_position() {
  return ask_window<CursorPosition>([](GtkShellWindow& self) -> Result<CursorPosition> {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(self.window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Error{"no pointer device"};
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    const double scale = gtk_widget_get_scale_factor(self.window_);
    return CursorPosition{x * scale, y * scale};
  });
}

// Finding the frame takes several X round trips, too many for the cursor watcher's every pass: the position
// is read when the window is configured, mapped or rescaled, and kept.
void GtkShellWindow::remember_placement() {
  if (closed()) return;
  scale_ = gtk_widget_get_scale_factor(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return;
  // The frame's corner as the X server has it: a configure event's x/y describe the window inside the frame.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  placed_x_ = frame.x;
  placed_y_ = frame.y;
  placed_ = true;
}

Result<PhysicalPosition> GtkShellWindow::outer_position() {
  return ask_window<PhysicalPosition>([](GtkShellWindow& self) -> Result<PhysicalPosition> {
    if (!self.placed_) return Error{"the window is not placed yet"};
    return PhysicalPosition{self.placed_x_ * self.scale_, self.placed_y_ * self.scale_};
  });
}

Result<double> GtkShellWindow::scale_factor() {
  return ask_window<double>([](GtkShellWindow& self) -> Result<double> { return double(self.scale_); });
}

void GtkShellWindow::begin_move_drag() {
  const PointerPress& press = drag_.press();
  gtk_window_begin_move_drag(GTK_WINDOW(window_), int(press.button), int(press.at.x), int(press.at.y), press.time);
}

Status GtkShellWindow::start_dragging() {
  if (closed()) return closed_window();
  const auto start = drag_.request([this]() -> std::optional<RootPoint> {
    if (!drag_device_) return std::nullopt;
    double x = 0, y = 0;
    gdk_device_get_position_double(drag_device_, nullptr, &x, &y);
    return RootPoint{x, y};
  });
  switch (start) {
    case DragTracking::Start::kNoPress: return failure("no pointer press to start the drag from");
    case DragTracking::Start::kNow: begin_move_drag(); break;
    case DragTracking::Start::kClick:
    case DragTracking::Start::kOnMotion: break;
  }
  return success();
}

Status GtkShellWindow::toggle_maximize() {
  if (closed()) return closed_window();
  GtkWindow* win = GTK_WINDOW(window_);
  if (gtk_window_is_maximized(win)) {
    gtk_window_unmaximize(win);
  } else {
    gtk_window_maximize(win);
  }
  return success();
}

bool GtkShellWindow::add_event_listener(WindowEventListener listener) {
  const Status posted = post_while_alive(weak_from_this(),
                                         [listener = std::move(listener)](GtkShellWindow& self) mutable {
                                           self.listeners_.push_back(std::move(listener));
                                         });
  return posted.ok();
}

void GtkShellWindow::dispatch(const WindowEvent& event) {
  const auto listeners = listeners_;
  for (const auto& listener : listeners) listener(event);
}

// ---- what the page's shell operations ask of the window ----

Status GtkShellWindow::show_menu(const std::vector<MenuEntry>& entries) {
  if (closed()) return closed_window();
  if (!last_press_) return failure("no pointer press to show the menu at");
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  popup_menu(window_, entries, last_press_, [weak](const std::string& id) {
    if (auto self = weak.lock()) self->emit_to_page("shell:menu", Json{{"id", id}});
  });
  return success();
}

void GtkShellWindow::emit_to_page(std::string_view event, const Json& payload) {
  if (closed() || !operations_.listens(event)) return;
  const std::string name(event);
  const std::string text = reply_text(payload);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "payload", "s", text.c_str());
  webkit_web_view_call_async_javascript_function(
      view_, "const s = window.__QUILLET_SHELL__; if (s) s._emit(name, JSON.parse(payload));", -1,
      g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- messages from the page ----

void GtkShellWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto app = host_.app.lock();
  if (!app || closed()) {
    webkit_script_message_reply_return_error_message(reply, "the application is shutting down");
    return;
  }
  JSCContext* js = jsc_value_get_context(value);
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto respond = [reply, js](Reply answer) {
    if (answer.ok) {
      JSCValue* text = jsc_value_new_string(js, reply_text(answer.value).c_str());
      webkit_script_message_reply_return_value(reply, text);
      g_object_unref(text);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.error.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };

  if (!jsc_value_is_string(value)) {
    respond(Reply::failure("the message must be JSON text"));
    return;
  }
  char* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);

  const char* uri = webkit_web_view_get_uri(view_);
  MessageSender sender{label_, uri != nullptr && is_app_uri(uri)};
  MessageRoute route;
  route.context = &app->context();
  route.operations = &operations_;
  route.handler = host_.handler;
  route.app = app;
  route.window = shared_from_this();
  route_page_message(message, sender, route, std::move(respond));
}

gboolean GtkShellWindow::message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_message(value, reply);
  return TRUE;
}

gboolean GtkShellWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    if (!is_app_uri(target) && target != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkShellWindow::context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                         gpointer) {
  return TRUE;
}

// ---- pointer presses (drags and menus start from the recorded press) ----

void GtkShellWindow::on_press(GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS) return;
  if (last_press_) gdk_event_free(last_press_);
  last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  if (event->button == GDK_BUTTON_PRIMARY) {
    GdkDevice* device = gdk_event_get_device(reinterpret_cast<GdkEvent*>(event));
    if (device) g_object_ref(device);
    if (drag_device_) g_object_unref(drag_device_);
    drag_device_ = device;
    drag_.primary_pressed(pointer_press(*event));
  }
}

void GtkShellWindow::on_release(GdkEventButton* event) {
  if (event->button == GDK_BUTTON_PRIMARY) drag_.primary_released();
}

void GtkShellWindow::on_motion(GdkEventMotion* event) {
  if (drag_.moved(RootPoint{event->x_root, event->y_root}, (event->state & GDK_BUTTON1_MASK) != 0)) {
    begin_move_drag();
  }
}

gboolean GtkShellWindow::press_cb(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_press(event);
  return FALSE;
}

gboolean GtkShellWindow::release_cb(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_release(event);
  return FALSE;
}

gboolean GtkShellWindow::motion_cb(GtkWidget*, GdkEventMotion* event, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_motion(event);
  return FALSE;
}

// ---- window events ----

gboolean GtkShellWindow::focus_cb(GtkWidget*, GdkEventFocus* event, gpointer self) {
  static_cast<GtkShellWindow*>(self)->dispatch(WindowEvent{WindowEventKind::kFocused, event->in != 0});
  return FALSE;
}

void GtkShellWindow::on_configure() {
  remember_placement();
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  const bool moved = x != last_x_ || y != last_y_;
  const bool resized = w != last_w_ || h != last_h_;
  last_x_ = x, last_y_ = y, last_w_ = w, last_h_ = h;
  if (resized) dispatch(WindowEvent{WindowEventKind::kResized});
  if (moved) dispatch(WindowEvent{WindowEventKind::kMoved});
}

gboolean GtkShellWindow::configure_cb(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_configure();
  return FALSE;
}

// The window manager's close (its key, its menu): a page that listens to `shell:close-requested` is asked and takes
// the close over; it ends the program itself, or keeps the window open. The window closes at once as before when
// the page does not listen (or its renderer is being replaced), and once the page cannot be asked (its renderer is
// gone) or has not answered within kCloseAnswerMs (hung or busy).
gboolean GtkShellWindow::delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->dispatch(WindowEvent{WindowEventKind::kCloseRequested});
  return window->offer_close_to_page() ? TRUE : FALSE;
}

bool GtkShellWindow::offer_close_to_page() {
  if (closed() || !operations_.listens(kCloseRequestedEvent)) return false;
  // Asked already: that answer, or its time running out, decides.
  if (close_offer_ != 0) return true;
  close_offer_ = ++close_offers_made_;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", kCloseRequestedEvent);
  // `_emit` answers how many of the page's handlers it called.
  webkit_web_view_call_async_javascript_function(
      view_, "const s = window.__QUILLET_SHELL__; return s ? s._emit(name, null) : 0;", -1, g_variant_dict_end(&args),
      nullptr, nullptr, nullptr, close_answer_cb, new CloseOffer{weak_from_this(), close_offer_});
  close_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kCloseAnswerMs, close_unanswered_cb,
                                    new CloseOffer{weak_from_this(), close_offer_},
                                    [](gpointer offer) { delete static_cast<CloseOffer*>(offer); });
  return true;
}

void GtkShellWindow::close_offer_settled(unsigned offer, bool taken) {
  if (offer != close_offer_) return;
  close_offer_ = 0;
  if (close_timer_ != 0) g_source_remove(close_timer_);
  close_timer_ = 0;
  if (!taken) destroy();
}

void GtkShellWindow::close_answer_cb(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<CloseOffer> asked(static_cast<CloseOffer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool taken = value != nullptr && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (auto self = asked->window.lock()) self->close_offer_settled(asked->offer, taken);
}

gboolean GtkShellWindow::close_unanswered_cb(gpointer data) {
  const auto* asked = static_cast<const CloseOffer*>(data);
  if (auto self = asked->window.lock(); self && self->close_offer_ == asked->offer) {
    self->close_timer_ = 0;
    self->close_offer_settled(asked->offer, false);
  }
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::on_destroyed() {
  if (!window_) return;
  if (composited_handler_) {
    g_signal_handler_disconnect(gtk_widget_get_screen(window_), composited_handler_);
    composited_handler_ = 0;
  }
  window_ = nullptr;
  view_ = nullptr;
  if (close_timer_ != 0) g_source_remove(close_timer_);
  close_timer_ = 0;
  close_offer_ = 0;
  if (content_) {
    webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
    g_object_unref(content_);
    content_ = nullptr;
  }
  dispatch(WindowEvent{WindowEventKind::kDestroyed});
  listeners_.clear();
  if (host_.forget_window) host_.forget_window(label_);
}

void GtkShellWindow::destroy_cb(GtkWidget*, gpointer self) { static_cast<GtkShellWindow*>(self)->on_destroyed(); }

void GtkShellWindow::scale_cb(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->remember_placement();
  window->dispatch(WindowEvent{WindowEventKind::kScaleFactorChanged});
}

gboolean GtkShellWindow::map_cb(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->remember_placement();
  static_cast<GtkShellWindow*>(self)->update_shape();
  return FALSE;
}

// The view itself asks to be closed (its script, or the end of a driving session): not a request to put to the page.
void GtkShellWindow::view_close_cb(WebKitWebView*, gpointer self) { static_cast<GtkShellWindow*>(self)->destroy(); }

// A view whose renderer died keeps showing its last picture and answers nothing: load the page again, which
// starts a new renderer and reads the saved list afresh.
void GtkShellWindow::on_renderer_ended(WebKitWebProcessTerminationReason reason) {
  if (closed() || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto app = host_.app.lock();
  if (!app || (host_.ended && host_.ended())) return;
  const auto now = std::chrono::steady_clock::now();
  const bool soon = renderer_ends_in_a_row_ > 0 && now - last_renderer_end_ < kRendererEndInterval;
  renderer_ends_in_a_row_ = soon ? renderer_ends_in_a_row_ + 1 : 1;
  last_renderer_end_ = now;
  if (renderer_ends_in_a_row_ >= kRendererEndsBeforeGivingUp) {
    std::fprintf(stderr, "the page's renderer ended %d times in a row, each within %lld s of the last; giving up\n",
                 renderer_ends_in_a_row_, static_cast<long long>(kRendererEndInterval.count()));
    std::fflush(stderr);
    if (!app->request_exit(kRendererGaveUpExitCode)) app->exit_process(kRendererGaveUpExitCode);
    return;
  }
  // What the old page set up here is gone with it.
  operations_.forget_page();
  drag_.page_gone();
  dispatch(WindowEvent{WindowEventKind::kPageReloaded});
  webkit_web_view_load_uri(view_, page_uri_.c_str());
}

void GtkShellWindow::renderer_ended_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_renderer_ended(reason);
}

void GtkShellWindow::destroy() {
  if (closed()) return;
  gtk_widget_destroy(window_);
}

}  // namespace shell
