// What the async tests share: a real Runtime with four workers, a way to run a task to its end from
// the test thread, to start many tasks at once (on the workers in turn), and to yield mid-task.
#pragma once

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <vector>

namespace zav::test {

class AsyncTest : public ::testing::Test {
 protected:
  Runtime rt{4, 4};

  template <class T>
  T run(Task<T> task) {
    return block_on(rt.executor(), std::move(task));
  }
  template <class T>
  std::future<T> start(Task<T> task) {
    return asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
  }
  template <class T>
  static void wait_all(std::vector<std::future<T>>& fs) {
    for (auto& f : fs)
      f.get();
  }
};

// Reschedules the calling task: the tasks waiting on its worker run before it goes on.
inline Task<void> hop() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace zav::test
