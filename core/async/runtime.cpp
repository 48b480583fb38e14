#include "core/async/runtime.hpp"

#include "core/async/blocking.hpp"

namespace zav {

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : io_(static_cast<int>(workers)),
      blocking_(blocking),
      guard_(
          std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor())) {
  set_blocking_pool(&blocking_);
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i)
    threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  stop();
}

void Runtime::stop() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  clear_blocking_pool(&blocking_);
  blocking_.stop();
  blocking_.join();
}

}  // namespace zav
