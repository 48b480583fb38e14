// Runs coroutines to completion from a test's own thread on a small runtime of its own.
// Never call run() from inside a task (the worker would wait on itself).
#pragma once

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"

#include <utility>

namespace zav::test {

class TaskRunner {
 public:
  template <class T>
  T run(Task<T> task) {
    return block_on(rt_.executor(), std::move(task));
  }
  Runtime& runtime() { return rt_; }

 private:
  Runtime rt_{2, 4};
};

}  // namespace zav::test
