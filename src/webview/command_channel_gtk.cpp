// The command channel: a page's invoke() arrives as a script message with a reply; framework
// operations are answered here, the program's commands go to its handler and answer later.
#include <fmt/format.h>

#include "log/log.hpp"
#include "webview/link_rules.hpp"
#include "webview/main_thread.hpp"
#include "webview/message_envelope.hpp"
#include "webview/permissions.hpp"
#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

using Result = CommandCall::Result;

// The log target for the warnings this channel writes.
constexpr const char* kTarget = "tandrel_app_lib::webview";

// A pending reply to a page: the engine's reply handle and the script context it answers in.
struct PendingReply {
  // Both fields hold a reference taken in on_script_message, and deliver_reply answers and
  // releases them, so each PendingReply is delivered exactly once.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void deliver_reply(PendingReply pending, const Result& result) {
  std::string text = reply_envelope(result);
  JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<HostWindow*>(data);
  auto& app = *window->app;
  // The references taken here keep the reply and its script context alive after this handler
  // returns, which lets a program command answer later.
  PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};

  const char* page_uri = webkit_web_view_get_uri(window->view);
  std::string origin = origin_of(page_uri ? page_uri : "");
  // A call counts only from the app's own origin, or from the development server's origin while
  // that server is in use; the same page loaded from anywhere else is refused.
  bool ours = origin == kAppOrigin || (app.options.use_dev_server && origin == origin_of(app.context.dev_url));
  if (!ours) {
    LOG_WARN(kTarget, "Refused a call from {} in window {}", origin, window->config.label);
    deliver_reply(pending, std::unexpected(fmt::format("Calls from {} are refused", origin)));
    // Every path returns TRUE, because each one has either answered the reply or handed it on.
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    deliver_reply(pending, std::unexpected("Malformed call: not a text"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto message = parse_invoke_message(text);
  g_free(text);
  if (!message) {
    deliver_reply(pending, std::unexpected(message.error()));
    return TRUE;
  }

  const std::string& label = window->config.label;
  // The permission check comes before any dispatch, so updater, framework and program commands are
  // all subject to it.
  if (check_permission(app.context.permissions, message->command, label) == PermissionDecision::Refused) {
    deliver_reply(pending, std::unexpected(permission_refused_error(message->command, label)));
    return TRUE;
  }
  // An updater operation that does not take the call returns false, and the call falls through to
  // the checks below; the callback holding the shared copy then never runs.
  if (message->command.starts_with("updater|")) {
    auto shared = std::make_shared<PendingReply>(pending);
    if (updater_operation(app, *window, message->command,
                          [shared](Result result) { deliver_reply(*shared, result); })) {
      return TRUE;
    }
  }
  if (is_framework_command(message->command)) {
    deliver_reply(pending, framework_operation(app, *window, message->command, message->args));
    return TRUE;
  }
  if (!app.command_handler) {
    deliver_reply(pending, std::unexpected(command_not_found_error(message->command)));
    return TRUE;
  }
  // The handler may reply from any thread, so the answer is posted to the main thread before it
  // touches the engine; a call the handler drops without replying fails through the same path.
  auto shared = std::make_shared<PendingReply>(pending);
  CommandCall call(std::move(message->command), std::move(message->args), label, [shared](Result result) {
    post_to_main([shared, result = std::move(result)]() { deliver_reply(*shared, result); });
  });
  app.command_handler(std::move(call));
  return TRUE;
}

}  // namespace tandrel::webview
