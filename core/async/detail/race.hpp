// The one racing helper behind with_cancel and with_timeout: runs `work` until a stopper says it
// must give up. The stopper is armed, not run: `arm(stop, strand)` sets up whatever calls
// `stop->fire()` on the strand (a token's callback posting there, a timer of the strand) and
// answers a guard whose end disarms it. A firing sends a terminal cancel into the work through its
// asio cancellation slot, and the work is awaited until it has unwound (so clean-up in it, e.g.
// closing a handle, has run when the race returns). When the stopper fired and the work gave up,
// the result is `on_stop`. A Result<U> from the work is passed through as it is (no
// Result<Result<U>>), void work gives Status. An exception from the work is rethrown to the
// awaiter unless the stopper fired.
//
// A race that the work wins costs no extra hop between threads: the work runs as a coroutine of
// its own on the same strand (started inline, finished inline once it has waited), with no second
// coroutine for the stopper; two branches under an awaitable operator cost several posts per race,
// which a short operation paid many times over its own cost.
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zav::detail {

template <class T>
struct Flat {
  using type = Result<T>;
};
template <class U>
struct Flat<Result<U>> {
  using type = Result<U>;
};
template <class T>
using flat_result_t = typename Flat<T>::type;

using RaceStrand = asio::strand<asio::any_io_executor>;

// What the work and its stopper share; touched on the race's strand only.
struct RaceStop {
  asio::cancellation_signal signal;  // into the work
  bool fired = false;
  bool over = false;  // the work has ended: a late firing does nothing
  void fire() {
    if (over || fired) return;
    fired = true;
    signal.emit(asio::cancellation_type::terminal);
  }
};

// The work's outcome is kept aside as it completes: when the stopper fires first but the work still
// finishes with a value (a channel handed it a value just before the cancel reached it), that value
// is returned rather than dropped; only a work that gave up yields `on_stop`.
template <class T, class Arm>
Task<flat_result_t<T>> race_here(Task<T> work, Arm arm, CoreError on_stop) {
  using Out = flat_result_t<T>;
  auto ex = co_await asio::this_coro::executor;
  auto stop = std::make_shared<RaceStop>();
  // A cancel of the awaiter (an enclosing race, a cancelled task) goes on to the work.
  asio::cancellation_state outer_state = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot outer = outer_state.slot();
  if (outer.is_connected())
    outer.assign([stop](asio::cancellation_type type) {
      if (!stop->over) stop->signal.emit(type);
    });
  std::optional<Out> done;
  std::exception_ptr thrown;
  {
    auto armed = arm(stop, ex);
    auto run = [](Task<T> w, std::optional<Out>& out) -> Task<void> {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(w);
        out.emplace(Status{});
      } else {
        out.emplace(co_await std::move(w));
      }
    };
    Task<void> body = run(std::move(work), done);
    auto into_work = asio::bind_cancellation_slot(stop->signal.slot(), asio::use_awaitable);
    try {
      co_await asio::co_spawn(ex, std::move(body), into_work);
    } catch (...) {
      thrown = std::current_exception();
    }
    stop->over = true;
  }
  if (outer.is_connected()) outer.clear();
  if (thrown && !stop->fired) std::rethrow_exception(thrown);
  if (done && (!stop->fired || done->has_value())) co_return std::move(*done);
  co_return fail(std::move(on_stop));
}

// Asio's cancellation slots are not thread-safe: the stopper cancels the work from the strand the
// work runs on. A race already on a strand (a nested deadline) stays on it, so its outer cancel is
// serialised too.
template <class T, class Arm>
Task<flat_result_t<T>> race(Task<T> work, Arm arm, CoreError on_stop) {
  auto ex = co_await asio::this_coro::executor;
  if (ex.template target<RaceStrand>() != nullptr)
    co_return co_await race_here(std::move(work), std::move(arm), std::move(on_stop));
  RaceStrand strand(ex);
  Task<flat_result_t<T>> here = race_here(std::move(work), std::move(arm), std::move(on_stop));
  co_return co_await asio::co_spawn(strand, std::move(here), asio::use_awaitable);
}

}  // namespace zav::detail
