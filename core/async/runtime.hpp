// The runtime: one multi-threaded io_context that runs every task, and one blocking pool for work
// that would stall a worker (local disk, libssh calls, the secret store). While a Runtime lives its
// pool is the process-wide blocking pool of run_blocking (blocking.hpp).
// Functions that wait are coroutines returning Task<Result<T>> (task.hpp).
// Threads: construct and destroy on one thread (not a worker); executor() and the pools may be used
// from anywhere. stop() abandons unfinished tasks.
#pragma once

#include "core/async/task.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace zav {

class Runtime {
 public:
  // workers: threads running the io_context; blocking: threads of the blocking pool.
  explicit Runtime(std::size_t workers = 4, std::size_t blocking = 8);
  ~Runtime();  // stops the io_context and joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }
  void stop();

 private:
  asio::io_context io_;
  asio::thread_pool blocking_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace zav
