/*
 * Runs a job's change as a separate task and passes its result through a oneshot channel to
 * answer(), which stores what it receives so that later calls repeat it.
 */
#include "core/engine/change_in_flight.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zav {

ChangeInFlight::ChangeInFlight(Task<Result<TransferJob>> change, const asio::any_io_executor& ex) {
  auto ends = oneshot<Result<TransferJob>>();
  rx_.emplace(std::move(ends.second));
  auto deliver = [tx = std::move(ends.first)](std::exception_ptr e, Result<TransferJob> r) mutable {
    // A change that threw has no result of its own, so the waiter gets this error.
    if (e) r = fail(CoreError::transfer("the job's change ended unexpectedly"));
    tx.send(std::move(r));
  };
  asio::co_spawn(ex, std::move(change), std::move(deliver));
}

Task<Result<TransferJob>> ChangeInFlight::answer() {
  if (!answer_) {
    auto got = co_await rx_->recv(asio::as_tuple(asio::use_awaitable));
    // Returns before answer_ is set, so a later call waits on the same receiver again.
    if (std::get<0>(got) == asio::error::operation_aborted) co_return fail(CoreError::cancelled());
    if (std::get<1>(got))
      answer_ = std::move(*std::get<1>(got));
    else
      answer_ = Result<TransferJob>(fail(CoreError::cancelled()));  // dropped: the runtime stops
  }
  co_return *answer_;
}

}  // namespace zav
