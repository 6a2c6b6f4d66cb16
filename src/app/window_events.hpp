#pragma once
// The core's view of the windows: events the backend emits go out through the window layer.
#include <utility>

#include "state/app_handle.hpp"
#include "webview/webview_app.hpp"

namespace tandrel::app {

class WindowEvents final : public state::AppHandle {
 public:
  explicit WindowEvents(webview::EventEmitter emitter) : emitter_(std::move(emitter)) {}

  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    return emitter_(event, payload);
  }

 private:
  webview::EventEmitter emitter_;
};

}  // namespace tandrel::app
