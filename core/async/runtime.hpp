// The runtime: worker threads that run every task, and one blocking pool for work that would
// stall a worker (local disk, libssh calls, the secret store). While a Runtime lives its pool is the
// process-wide blocking pool of run_blocking (blocking.hpp).
// Each worker runs an io_context of its own, and executor() hands the workers out in turn: a task
// stays on the worker it was started on, so what it posts to itself (a resumption, a strand's next
// step) takes no lock another worker contends for and wakes no other thread. Work that must not
// wait behind a busy task goes to another executor(); whoever shares state across tasks guards it
// as before, since tasks of different workers run side by side.
// Functions that wait are coroutines returning Task<Result<T>> (task.hpp).
// Threads: construct and destroy on one thread (not a worker); executor() and the pools may be used
// from anywhere. stop() abandons unfinished tasks: their pending steps are dropped while every
// worker still lives (a step waiting on one worker may hold another's executor).
#pragma once

#include "core/async/task.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace zav {

class Runtime {
 public:
  // workers: worker threads (at least one); blocking: threads of the blocking pool.
  explicit Runtime(std::size_t workers = 4, std::size_t blocking = 8);
  ~Runtime();  // stops the workers and joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The first worker's io_context.
  asio::io_context& io();
  // The next worker's executor, in turn.
  asio::any_io_executor executor();
  // The next worker's executor other than `busy`'s, in turn (the same one with a single worker):
  // where the app sends commands and HTTP transfers, beside the engine's worker.
  asio::any_io_executor executor_besides(const asio::any_io_executor& busy);
  asio::thread_pool& blocking_pool() { return blocking_; }
  void stop();

 private:
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  class Worker;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> next_{0};
  asio::thread_pool blocking_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
};

}  // namespace zav
