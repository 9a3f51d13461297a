/*
 * Each time a WebDriver session starts on the context, it is given the application's name, and its
 * "create-web-view" requests are answered with whatever view the stored callback returns.
 * allow_automation allocates one AutomationHost per call. The context's handler and every
 * session's handler share that host. The host is deleted only when the context's
 * "automation-started" handler is disconnected.
 */
#include "automation.h"

#include <utility>

namespace shell {
namespace {

struct AutomationHost {
  std::string name;
  std::function<WebKitWebView*()> existing_view;
};

WebKitWebView* create_web_view_cb(WebKitAutomationSession*, gpointer host) {
  return static_cast<AutomationHost*>(host)->existing_view();
}

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* host = static_cast<AutomationHost*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, host->name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session's handler receives the same host pointer without a destroy notify, so the host's
  // lifetime is tied to the context connection made in allow_automation.
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view_cb), host);
}

void free_host(gpointer host, GClosure*) { delete static_cast<AutomationHost*>(host); }

}  // namespace

void allow_automation(WebKitWebContext* web_context, std::string name, std::function<WebKitWebView*()> existing_view) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  auto* host = new AutomationHost{std::move(name), std::move(existing_view)};
  // free_host is this connection's destroy notify, so the host lives exactly as long as the
  // "automation-started" handler.
  g_signal_connect_data(web_context, "automation-started", G_CALLBACK(automation_started_cb), host, free_host,
                        GConnectFlags(0));
}

}  // namespace shell
