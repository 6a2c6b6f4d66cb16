/*
 * create opens the channels and passes both halves to the private constructor; because that
 * constructor is private, the shared_ptr is built with new.
 */
#include "bridge/bridge.hpp"

#include <utility>

namespace tandrel::bridge {

std::shared_ptr<Bridge> Bridge::create(BridgeLinks links) {
  auto [channels, receivers] = open_bridge_channels();
  return std::shared_ptr<Bridge>(new Bridge(std::move(links), std::move(channels), std::move(receivers)));
}

Bridge::Bridge(BridgeLinks links, BridgeChannels channels, BridgeReceivers receivers)
    : links_(std::move(links)), channels_(std::move(channels)), receivers_(std::move(receivers)) {}

}  // namespace tandrel::bridge
