// The updater's operations as the pages call them ("updater|check",
// "updater|download_and_install"): each runs on a thread of its own, since it waits on the
// network, and answers on the main thread; download progress reaches the calling window as
// "tandrel://update-progress" events.
#include <thread>

#include "log/log.hpp"
#include "webview/main_thread.hpp"
#include "webview/updater.hpp"
#include "webview/webview_app_impl_gtk.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::ordered_json;
using Result = CommandCall::Result;

// Every field of offer_json uses its page-facing name. Empty notes or dates become JSON null.
constexpr const char* kTarget = "tandrel_app_lib::updater";
constexpr const char* kProgressEvent = "tandrel://update-progress";

Json offer_json(const std::optional<UpdateOffer>& offer) {
  if (!offer) return Json(nullptr);
  return Json{{"version", offer->version},
              {"currentVersion", offer->current_version},
              {"date", offer->pub_date.empty() ? Json(nullptr) : Json(offer->pub_date)},
              {"body", offer->notes.empty() ? Json(nullptr) : Json(offer->notes)}};
}

}  // namespace

bool updater_operation(WebviewApp::Impl& app, HostWindow& caller, std::string_view command,
                       std::function<void(Result)> reply) {
  // The copied shared_ptr keeps the Updater alive in the detached thread even if the app drops its
  // own pointer.
  std::shared_ptr<Updater> updater = app.updater;
  // Returning false means the command was not handled here.
  if (!updater) return false;
  // The weak pointer lets progress events posted after the app is gone be dropped.
  std::weak_ptr<WebviewApp::Impl> weak = app.weak_from_this();
  // Every reply is made on the main thread, whichever thread produces the result.
  auto answer = [reply = std::move(reply)](Result result) {
    post_to_main([reply, result = std::move(result)]() { reply(result); });
  };

  if (command == "updater|check") {
    std::thread([updater, answer] {
      auto offer = updater->check();
      if (!offer) {
        LOG_WARN(kTarget, "Update check failed: {}", offer.error());
        answer(std::unexpected(offer.error()));
        return;
      }
      answer(offer_json(*offer));
    }).detach();
    return true;
  }
  if (command == "updater|download_and_install") {
    // The window is looked up by label when each event is delivered, so a window closed in the
    // meantime gets nothing.
    auto send = [weak, label = caller.config.label](Json payload) {
      post_to_main([weak, label, payload = std::move(payload)]() {
        auto app = weak.lock();
        if (!app) return;
        if (HostWindow* window = app->find(label)) app->dispatch_event(window, kProgressEvent, payload);
      });
    };
    std::thread([updater, answer, send] {
      // The events capture send by reference, which holds because send lives in the thread's
      // lambda for the whole download_and_install call.
      DownloadEvents events{
          .started =
              [&send](std::optional<std::uint64_t> length) {
                send(Json{{"event", "Started"},
                          {"data", Json{{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
              },
          .progress =
              [&send](std::size_t chunk) {
                send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
              },
          .finished =
              [&send] {
                send(Json{{"event", "Finished"}});
              },
      };
      auto installed = updater->download_and_install(events);
      if (!installed) {
        LOG_WARN(kTarget, "Update failed: {}", installed.error());
        answer(std::unexpected(installed.error()));
        return;
      }
      // Success answers null, since the page needs no data back.
      answer(Json(nullptr));
    }).detach();
    return true;
  }
  // Any other command starts no thread.
  return false;
}

}  // namespace tandrel::webview
