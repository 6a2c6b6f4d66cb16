/*
 * Handles one EnableNotifications request. The first 16 body bytes name the characteristic, and an
 * optional 17th byte disables when it is zero and enables otherwise. The matching flag is set
 * under the client's write lock, which is released before the reply frames are built.
 */
#include "servers/dircon/dircon_subscriptions.hpp"

#include <span>
#include <utility>

#include "servers/dircon/dircon_replies.hpp"
#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {

namespace {
constexpr auto kTarget = "tandrel_app_lib::servers::dircon";
}

runtime::Task<std::vector<FrameBytes>> reply_enable_notifications(std::uint8_t seq, std::vector<std::uint8_t> body,
                                                                  SharedClientState client,
                                                                  std::shared_ptr<PeerLog> lines) {
  std::vector<FrameBytes> frames;
  // A body shorter than a full 128-bit UUID is refused with an empty payload, and no flag changes.
  if (body.size() < 16) {
    frames.push_back(encode_dircon_frame(kEnableNotifications, seq, kResponseRefused, {}));
    co_return frames;
  }
  // Example: a 16-byte body enables, a 17-byte body ending in 0 disables, and a longer body looks
  // only at byte 16.
  const bool enable = body.size() == 16 || body[16] != 0;
  const auto characteristic = short_uuid_of(std::span(body).first(16));
  {
    auto guard = co_await client->lock.write();
    auto& flags = client->flags;
    // A UUID that short_uuid_of does not reduce becomes 0 and, like any unlisted characteristic,
    // falls to default. Both cases still get a success reply that echoes the 16 UUID bytes.
    switch (characteristic.value_or(0)) {
      case kIndoorBikeData:
        flags.bike_data = enable;
        lines->info(kTarget, "Dircon: subscribed bike_data={}", enable);
        break;
      case kFitnessMachineStatus: flags.fm_status = enable; break;
      case kFitnessMachineControlPoint: flags.control_point = enable; break;
      case kTrainingStatus: flags.training_status = enable; break;
      case kCscMeasurement:
        flags.csc = enable;
        lines->info(kTarget, "Dircon: subscribed csc={}", enable);
        break;
      case kCyclingPowerMeasurement:
        flags.cps = enable;
        lines->info(kTarget, "Dircon: subscribed cps={}", enable);
        break;
      default: break;
    }
  }
  frames.push_back(encode_dircon_frame(kEnableNotifications, seq, kResponseSuccess, std::span(body).first(16)));
  // The zero notification follows the reply only on enabling Indoor Bike Data, never on disabling
  // it.
  if (enable && characteristic == kIndoorBikeData) frames.push_back(zero_indoor_bike_data_notification());
  co_return frames;
}

}  // namespace tandrel::servers
