// block_on(executor, task): runs a task on the runtime and blocks the calling thread until it ends,
// returning its value (an exception from the task is rethrown here). For the few places outside
// the runtime that must wait for async work: the set-up step on the main thread, tests, tools.
// Never call it on a runtime worker thread: the worker would wait on itself.
#pragma once

#include "core/async/task.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <utility>

namespace zav {

template <class T>
T block_on(const asio::any_io_executor& ex, Task<T> task) {
  return asio::co_spawn(ex, std::move(task), asio::use_future).get();
}

}  // namespace zav
