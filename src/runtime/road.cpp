/*
 * Returns the road executor recorded by the RoadService of an executor's context, or the executor
 * itself when that context has no such service.
 */
#include "runtime/road.hpp"

#include <asio/execution/context.hpp>
#include <asio/io_context.hpp>
#include <asio/query.hpp>
#include <asio/strand.hpp>

#include "runtime/detail/road_service.hpp"

namespace tandrel::runtime {

asio::any_io_executor road_executor(const asio::any_io_executor& executor) {
  auto& context = asio::query(executor, asio::execution::context);
  if (!asio::has_service<detail::RoadService>(context)) return executor;
  return asio::use_service<detail::RoadService>(context).road;
}

}  // namespace tandrel::runtime
