#pragma once
#include <expected>
#include <functional>
#include <string>

#include "ble/central.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble {

// Follows the adapter's events until `token` fires or the event stream ends, calling
// `on_disconnect` for every device-disconnected event of the device whose address text is `id`.
// The library's error text when the event stream cannot be opened.
runtime::Task<std::expected<void, std::string>> watch_disconnects(Adapter& adapter, std::string id,
                                                                  runtime::CancellationToken token,
                                                                  std::function<void()> on_disconnect);

}  // namespace tandrel::ble
