// WebKitWebDriver sessions on the program's own windows, when the program allows automation.
#include "log/log.hpp"
#include "webview/version_numbers.hpp"
#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

constexpr const char* kTarget = "tandrel_app_lib::webview";

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<WebviewApp::Impl*>(data);
  HostWindow* main = app->find("main");
  if (main == nullptr || main->destroyed) return nullptr;
  return main->view;
}

// The driver ends a session without closing our windows, and kills only the process it started,
// which need not be this one. Like a browser, the program ends with its session: it closes the
// main window, which is the program's own way out.
void on_automation_will_close(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<WebviewApp::Impl*>(data);
  HostWindow* main = app->find("main");
  if (main == nullptr || main->destroyed) return;
  LOG_INFO(kTarget, "Automation session ended, closing the main window");
  gtk_widget_destroy(GTK_WIDGET(main->window));
}

}  // namespace

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<WebviewApp::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context.product_name.c_str());
  const VersionNumbers version = version_numbers(app->context.version);
  webkit_application_info_set_version(info, version.major, version.minor, version.micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
  g_signal_connect(session, "will-close", G_CALLBACK(on_automation_will_close), app);
}

}  // namespace tandrel::webview
