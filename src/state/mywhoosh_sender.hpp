#pragma once
// The sending end of the running MyWhoosh Link server's control queue, as the MyWhoosh-sender slot
// holds it.
#include <expected>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/channel.hpp"

namespace tandrel::state {

inline constexpr std::size_t kMyWhooshQueueCapacity = 32;

class MyWhooshSender {
 public:
  explicit MyWhooshSender(runtime::Sender<nlohmann::json> tx) : tx_(std::move(tx)) {}

  // Offers a control without waiting: refused with "no available capacity" while 32 controls wait
  // and with "channel closed" once the server has ended.
  std::expected<void, runtime::TrySendError> try_send(nlohmann::json control) const {
    return tx_.try_send(std::move(control));
  }

  const runtime::Sender<nlohmann::json>& sender() const { return tx_; }

 private:
  runtime::Sender<nlohmann::json> tx_;
};

}  // namespace tandrel::state
