#pragma once
// Tells a pool's context where its road runs; the Runtime adds it to its pool before any thread
// starts and never changes it.
#include <asio/any_io_executor.hpp>
#include <asio/execution_context.hpp>

namespace tandrel::runtime::detail {

class RoadService final : public asio::execution_context::service {
 public:
  using key_type = RoadService;
  static inline asio::execution_context::id id;

  explicit RoadService(asio::execution_context& owner) : asio::execution_context::service(owner) {}

  // Set once, before the pool's threads start.
  asio::any_io_executor road;

 private:
  void shutdown() override {}
};

}  // namespace tandrel::runtime::detail
