// The GTK main thread: every GTK and WebKit call happens there. post_to_main hands work to it from
// any thread; on_main waits, inside a coroutine on the runtime, for work that finishes on the main
// thread (a script in a page, a window event) and resumes the coroutine on its own executor.
// Work posted after the event loop has ended never runs; its closure is then never destroyed either,
// which is harmless because that only happens as the process exits.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zav::webview {

// Runs fn on the main thread's event loop, after the current event; safe from any thread.
void post_to_main(std::move_only_function<void()> fn);

// True on the thread that created the WebApp (the thread that runs the event loop).
bool on_main_thread();

template <class T>
using Done = std::move_only_function<void(T)>;

// Runs start(done) on the main thread and suspends until done(value) is called there (or anywhere).
// done must be called exactly once; the coroutine resumes on the executor it was running on.
template <class T>
boost::asio::awaitable<T> on_main(std::move_only_function<void(Done<T>)> start) {
  auto init = [start = std::move(start)](auto handler) mutable {
    auto executor = boost::asio::get_associated_executor(handler);
    post_to_main([start = std::move(start), handler = std::move(handler), executor]() mutable {
      start([handler = std::move(handler), executor](T value) mutable {
        boost::asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
          std::move(handler)(std::move(value));
        });
      });
    });
  };
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
      std::move(init), boost::asio::use_awaitable);
}

}  // namespace zav::webview
