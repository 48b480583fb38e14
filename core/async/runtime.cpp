#include "core/async/runtime.hpp"

#include "core/async/blocking.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>

namespace zav {

// A worker's io_context, whose pending steps can be dropped (shutdown) before any worker's context
// is destroyed: a task's step pending on one worker holds the executor of the worker it resumes on,
// and releasing that executor after its context was freed would write to freed memory.
class Runtime::Worker final : public asio::io_context {
 public:
  using asio::execution_context::shutdown;
  using asio::io_context::io_context;
};

Runtime::Runtime(std::size_t workers, std::size_t blocking) : blocking_(blocking) {
  set_blocking_pool(&blocking_);
  workers = std::max<std::size_t>(workers, 1);
  workers_.reserve(workers);
  guards_.reserve(workers);
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    // One thread runs it: asio keeps what that thread posts to itself in a queue of its own.
    workers_.push_back(std::make_unique<Worker>(1));
    guards_.emplace_back(workers_.back()->get_executor());
    // Its reactor (epoll, timer and wake-up descriptors) made now, not at the first timer or
    // socket of whichever task lands on it.
    asio::steady_timer made(*workers_.back());
  }
  for (auto& w : workers_)
    threads_.emplace_back([io = w.get()] { io->run(); });
}

asio::io_context& Runtime::io() {
  return *workers_.front();
}

asio::any_io_executor Runtime::executor() {
  const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed) % workers_.size();
  return workers_[i]->get_executor();
}

asio::any_io_executor Runtime::executor_besides(const asio::any_io_executor& busy) {
  auto ex = executor();
  if (ex == busy) ex = executor();
  return ex;
}

Runtime::~Runtime() {
  stop();
}

void Runtime::stop() {
  guards_.clear();
  for (auto& w : workers_)
    w->stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  clear_blocking_pool(&blocking_);
  blocking_.stop();
  blocking_.join();
  for (auto& w : workers_)
    w->shutdown();
}

}  // namespace zav
