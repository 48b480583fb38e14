// Runs coroutines to completion on one io_context owned by the test, so sockets made by one run
// stay usable in the next. Exceptions escaping a task are rethrown in the test.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>

namespace zav::test {

class TaskRunner {
 public:
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    // The result is stored from inside: co_spawn's own handler would need T to be default-constructible.
    auto body = [](boost::asio::awaitable<T> t, std::optional<T>& o) -> boost::asio::awaitable<void> {
      o.emplace(co_await std::move(t));
    };
    boost::asio::co_spawn(io_, body(std::move(task), out), [&](std::exception_ptr e) { error = e; });
    io_.restart();
    io_.run();
    if (error) std::rethrow_exception(error);
    return std::move(*out);
  }
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
};

}  // namespace zav::test
