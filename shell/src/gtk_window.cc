#include "gtk_window.h"

#include <gdk/gdk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "gtk_app.h"
#include "main_thread.h"
#include "page_server.h"
#include "x11_time.h"
#include "shell/command_args.h"
#include "shell/injected_scripts.h"

namespace shell {
namespace {

constexpr const char* kMessageHandler = "quillet";
constexpr double kDragThreshold = 4.0;  // pixels the pointer moves with the button held before a drag starts
// A renderer that ends this many times in a row, each time within the interval after the previous end, is
// given up: the program ends rather than reload forever.
constexpr int kRendererEndsBeforeGivingUp = 3;
constexpr std::chrono::seconds kRendererEndInterval{10};
constexpr int kRendererGaveUpExitCode = 101;

std::string page_uri(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  std::string uri(kPageOrigin);
  if (!url.starts_with('/')) uri += '/';
  return uri + url;
}

Status closed_window() { return failure("the window is closed"); }

Reply to_reply(const Status& status) {
  return status ? Reply::success() : Reply::failure(status.error());
}

// By reference: a copy of a deeply nested argument would recurse once per level.
Result<std::reference_wrapper<const Json>> member(std::string_view operation, const Json& args,
                                                  std::string_view key) {
  auto value = operation_arg(operation, args, key);
  if (!value) return failure(value.error());
  return std::cref(*value.value());
}

template <class T>
Result<T> typed_member(std::string_view operation, const Json& args, std::string_view key, bool (Json::*is)() const,
                       std::string_view expected) {
  return typed_operation_arg<T>(operation, args, key, is, expected);
}

WebKitUserScript* user_script(std::string_view source) {
  const std::string text(source);
  return webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

void set_icon(GtkWindow* window, const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                int(icon.height), int(icon.width * 4));
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace

GtkShellWindow::GtkShellWindow(const std::shared_ptr<GtkShellApp>& app, std::string label)
    : app_(app), label_(std::move(label)) {}

GtkShellWindow::~GtkShellWindow() {
  if (last_press_) gdk_event_free(last_press_);
  if (drag_press_) gdk_event_free(drag_press_);
}

std::shared_ptr<GtkShellWindow> GtkShellWindow::create(const std::shared_ptr<GtkShellApp>& app,
                                                       const WindowSettings& settings,
                                                       WebKitWebContext* web_context) {
  std::shared_ptr<GtkShellWindow> window(new GtkShellWindow(app, settings.label));
  window->page_uri_ = page_uri(settings.url);
  window->build(settings, web_context);
  window->remember_placement();
  return window;
}

void GtkShellWindow::build(const WindowSettings& settings, WebKitWebContext* web_context) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, settings.title.c_str());
  gtk_window_set_default_size(win, int(std::lround(settings.width)), int(std::lround(settings.height)));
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
  if (auto app = app_.lock()) set_icon(win, app->context().window_icon);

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

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content_, "settings", web_settings, nullptr));
  g_object_unref(web_settings);
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                               GDK_POINTER_MOTION_MASK);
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
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  if (!loop.post([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->ignore_mu_);
        (void)self->set_ignore_cursor_events_now(self->ignore_wanted_);
      })) {
    return failure("the main loop no longer takes messages");
  }
  return success();
}

// Window managers ignore a request to raise a window that carries no recent user time, so the request takes
// the X server's current time.
Status GtkShellWindow::present() {
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  if (!MainLoop::get().post([weak] {
        auto self = weak.lock();
        if (!self || self->closed()) return;
        gtk_window_present_with_time(GTK_WINDOW(self->window_),
                                     x11_server_time(gtk_widget_get_window(self->window_)));
      })) {
    return failure("the main loop no longer takes messages");
  }
  return success();
}

Status GtkShellWindow::set_always_on_top_now(bool on) {
  if (closed()) return closed_window();
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  return success();
}

Status GtkShellWindow::set_always_on_top(bool on) {
  auto& loop = MainLoop::get();
  if (loop.on_main_thread()) return set_always_on_top_now(on);
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  if (!loop.post([weak, on] {
        if (auto self = weak.lock()) (void)self->set_always_on_top_now(on);
      })) {
    return failure("the main loop no longer takes messages");
  }
  return success();
}

Result<CursorPosition> GtkShellWindow::cursor_position() {
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  return MainLoop::get().ask<CursorPosition>([weak]() -> Result<CursorPosition> {
    auto self = weak.lock();
    if (!self || self->closed()) return Error{"the window is closed"};
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(self->window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Error{"no pointer device"};
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    const double scale = gtk_widget_get_scale_factor(self->window_);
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
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  return MainLoop::get().ask<PhysicalPosition>([weak]() -> Result<PhysicalPosition> {
    auto self = weak.lock();
    if (!self || self->closed()) return Error{"the window is closed"};
    if (!self->placed_) return Error{"the window is not placed yet"};
    return PhysicalPosition{self->placed_x_ * self->scale_, self->placed_y_ * self->scale_};
  });
}

Result<double> GtkShellWindow::scale_factor() {
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  return MainLoop::get().ask<double>([weak]() -> Result<double> {
    auto self = weak.lock();
    if (!self || self->closed()) return Error{"the window is closed"};
    return double(self->scale_);
  });
}

bool GtkShellWindow::moved_past_threshold(double x_root, double y_root) const {
  const auto& press = drag_press_->button;
  return std::abs(x_root - press.x_root) + std::abs(y_root - press.y_root) >= kDragThreshold;
}

void GtkShellWindow::begin_drag() {
  const auto& press = drag_press_->button;
  drag_pending_ = false;
  primary_held_ = false;  // the window manager takes the pointer: no release reaches the view
  gtk_window_begin_move_drag(GTK_WINDOW(window_), int(press.button), int(press.x_root), int(press.y_root),
                             press.time);
}

Status GtkShellWindow::start_dragging() {
  if (closed()) return closed_window();
  if (!drag_press_) return failure("no pointer press to start the drag from");
  // A press already released is a click: starting a drag now would stick the window to the pointer.
  if (!primary_held_) return success();
  double x = 0, y = 0;
  if (GdkDevice* device = gdk_event_get_device(drag_press_)) {
    gdk_device_get_position_double(device, nullptr, &x, &y);
    if (moved_past_threshold(x, y)) {
      begin_drag();
      return success();
    }
  }
  drag_pending_ = true;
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
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  return MainLoop::get().post([weak, listener = std::move(listener)]() mutable {
    if (auto self = weak.lock()) self->listeners_.push_back(std::move(listener));
  });
}

void GtkShellWindow::dispatch(const WindowEvent& event) {
  const auto listeners = listeners_;
  for (const auto& listener : listeners) listener(event);
}

// ---- the page's shell operations ----

Reply GtkShellWindow::run(std::string_view operation, const Json& args) {
  if (operation == "shell:window|start_dragging") return to_reply(start_dragging());
  if (operation == "shell:window|toggle_maximize") return to_reply(toggle_maximize());
  if (operation == "shell:window|set_ignore_cursor_events") {
    auto ignore = typed_member<bool>(operation, args, "ignore", &Json::is_boolean, "a boolean");
    if (!ignore) return Reply::failure(ignore.error());
    return to_reply(set_ignore_cursor_events(ignore.value()));
  }
  if (operation == "shell:window|set_always_on_top") {
    auto on = typed_member<bool>(operation, args, "alwaysOnTop", &Json::is_boolean, "a boolean");
    if (!on) return Reply::failure(on.error());
    return to_reply(set_always_on_top(on.value()));
  }
  if (operation == "shell:event|listen" || operation == "shell:event|unlisten") {
    auto event = typed_member<std::string>(operation, args, "event", &Json::is_string, "a string");
    if (!event) return Reply::failure(event.error());
    if (operation == "shell:event|listen") {
      listened_.insert(event.value());
    } else {
      listened_.erase(event.value());
    }
    return Reply::success();
  }
  if (operation == "shell:menu|new") {
    auto items = member(operation, args, "items");
    if (!items) return Reply::failure(items.error());
    auto entries = parse_menu_entries(items.value());
    if (!entries) return Reply::failure(entries.error());
    const auto rid = next_rid_++;
    menus_.emplace(rid, std::move(entries).value());
    return Reply::success(rid);
  }
  if (operation == "shell:menu|popup" || operation == "shell:resources|close") {
    auto rid = typed_member<std::uint32_t>(operation, args, "rid", &Json::is_number_unsigned, "a resource id");
    if (!rid) return Reply::failure(rid.error());
    auto menu = menus_.find(rid.value());
    if (menu == menus_.end()) return Reply::failure("no resource with id " + std::to_string(rid.value()));
    if (operation == "shell:resources|close") {
      menus_.erase(menu);
      return Reply::success();
    }
    if (closed()) return Reply::failure("the window is closed");
    if (!last_press_) return Reply::failure("no pointer press to show the menu at");
    std::weak_ptr<GtkShellWindow> weak = weak_from_this();
    popup_menu(window_, menu->second, last_press_, [weak](const std::string& id) {
      if (auto self = weak.lock()) self->emit_to_page("shell:menu", Json{{"id", id}});
    });
    return Reply::success();
  }
  return Reply::failure("unknown operation " + std::string(operation));
}

void GtkShellWindow::emit_to_page(std::string_view event, const Json& payload) {
  if (closed() || !listened_.contains(event)) return;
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
  auto app = app_.lock();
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
  route.operations = this;
  route.handler = app->handler();
  route.app = app;
  route.window = shared_from_this();
  route_page_message(message, sender, route, std::move(respond));
}

gboolean GtkShellWindow::message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_message(value, reply);
  return TRUE;
}

gboolean GtkShellWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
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
    if (drag_press_) gdk_event_free(drag_press_);
    drag_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    primary_held_ = true;
    drag_pending_ = false;
  }
}

void GtkShellWindow::on_release(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY) return;
  primary_held_ = false;
  drag_pending_ = false;
}

void GtkShellWindow::on_motion(GdkEventMotion* event) {
  if (!drag_pending_) return;
  if (!(event->state & GDK_BUTTON1_MASK)) {
    drag_pending_ = false;
    return;
  }
  if (moved_past_threshold(event->x_root, event->y_root)) begin_drag();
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

gboolean GtkShellWindow::delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->dispatch(WindowEvent{WindowEventKind::kCloseRequested});
  return FALSE;
}

void GtkShellWindow::on_destroyed() {
  if (!window_) return;
  window_ = nullptr;
  view_ = nullptr;
  if (content_) {
    webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
    g_object_unref(content_);
    content_ = nullptr;
  }
  dispatch(WindowEvent{WindowEventKind::kDestroyed});
  listeners_.clear();
  if (auto app = app_.lock()) app->window_destroyed(label_);
}

void GtkShellWindow::destroy_cb(GtkWidget*, gpointer self) { static_cast<GtkShellWindow*>(self)->on_destroyed(); }

void GtkShellWindow::scale_cb(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->remember_placement();
  window->dispatch(WindowEvent{WindowEventKind::kScaleFactorChanged});
}

gboolean GtkShellWindow::map_cb(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->remember_placement();
  return FALSE;
}

void GtkShellWindow::view_close_cb(WebKitWebView*, gpointer self) { static_cast<GtkShellWindow*>(self)->close(); }

// A view whose renderer died keeps showing its last picture and answers nothing: load the page again, which
// starts a new renderer and reads the saved list afresh.
void GtkShellWindow::on_renderer_ended(WebKitWebProcessTerminationReason reason) {
  if (closed() || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto app = app_.lock();
  if (!app || app->ended()) return;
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
  listened_.clear();
  menus_.clear();
  primary_held_ = false;
  drag_pending_ = false;
  dispatch(WindowEvent{WindowEventKind::kPageReloaded});
  webkit_web_view_load_uri(view_, page_uri_.c_str());
}

void GtkShellWindow::renderer_ended_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_renderer_ended(reason);
}

void GtkShellWindow::close() {
  if (closed()) return;
  gtk_window_close(GTK_WINDOW(window_));
}

void GtkShellWindow::destroy() {
  if (closed()) return;
  gtk_widget_destroy(window_);
}

}  // namespace shell
