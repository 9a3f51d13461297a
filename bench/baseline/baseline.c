/* The baseline for the benchmarks: a minimal GTK 3 + WebKitGTK window (460 x 860) that loads a one-line page.
 * With --report-paint it prints the page's first contentful paint as milliseconds since 1970 (the page's
 * time origin plus the paint entry's start time) and, with --exit, quits after printing. With --policy-never
 * the view's hardware-acceleration policy is "never" (to compare the setting with the environment switch). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean exit_after_report = FALSE;
static gboolean report_paint = FALSE;
static gboolean policy_never = FALSE;

static const char *kFirstPaint =
    "const first = () => performance.getEntriesByType('paint')"
    "  .find((e) => e.name === 'first-contentful-paint');"
    "while (!first()) await new Promise((r) => setTimeout(r, 5));"
    "return performance.timeOrigin + first().startTime;";

static void on_paint_reported(GObject *view, GAsyncResult *result, gpointer data) {
  (void)data;
  GError *error = NULL;
  JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    printf("{\"fcp_epoch_ms\":%.3f}\n", jsc_value_to_double(value));
    g_object_unref(value);
  } else {
    printf("{\"error\":\"%s\"}\n", error->message);
    g_error_free(error);
  }
  fflush(stdout);
  if (exit_after_report) gtk_main_quit();
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || !report_paint) return;
  webkit_web_view_call_async_javascript_function(view, kFirstPaint, -1, NULL, NULL, NULL, NULL, on_paint_reported,
                                                 NULL);
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--report-paint") == 0) report_paint = TRUE;
    if (strcmp(argv[i], "--exit") == 0) exit_after_report = TRUE;
    if (strcmp(argv[i], "--policy-never") == 0) policy_never = TRUE;
  }
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 460, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget *view = webkit_web_view_new();
  if (policy_never) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>Hello from the baseline.</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
