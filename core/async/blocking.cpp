/*
 * Chooses the thread pool that blocking jobs run on and turns exceptions into CoreError values.
 * Jobs go to the installed pool if there is one, otherwise to a default pool.
 */
#include "core/async/blocking.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <new>
#include <system_error>

#include <boost/system/system_error.hpp>

namespace zav {

namespace {
std::atomic<asio::thread_pool*> g_pool{nullptr};

// Built on first use, so its four threads never start if a pool is always installed.
asio::thread_pool& default_pool() {
  static asio::thread_pool pool(4);
  return pool;
}
}  // namespace

asio::thread_pool& blocking_pool() {
  if (auto* p = g_pool.load(std::memory_order_acquire)) return *p;
  return default_pool();
}

// The exchange succeeds only from null, so a later pool never replaces the installed one.
void set_blocking_pool(asio::thread_pool* pool) {
  asio::thread_pool* expected = nullptr;
  g_pool.compare_exchange_strong(expected, pool, std::memory_order_acq_rel);
}

// Does nothing unless this very pool is installed, so a pool that lost in set_blocking_pool cannot
// remove the winner.
void clear_blocking_pool(asio::thread_pool* pool) {
  asio::thread_pool* expected = pool;
  g_pool.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// Needs a non-null e, because rethrowing a null exception_ptr is undefined. The specific handlers
// must stay above std::exception, their base, or error codes would be lost.
CoreError error_from_exception(std::exception_ptr e) {
  CoreError out;
  out.kind = CoreError::Kind::Io;
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& x) {
    return CoreError::from_error_code(x.code());
  } catch (const boost::system::system_error& x) {
    return CoreError::from_error_code(x.code());
  } catch (const std::bad_alloc&) {
    out.io = IoError{IoKind::OutOfMemory, "out of memory"};
  } catch (const std::exception& x) {
    out.io = IoError{IoKind::Other, x.what()};
  } catch (...) {
    out.io = IoError{IoKind::Other, "unknown failure"};
  }
  return out;
}

namespace detail {
void post_blocking(std::move_only_function<void()> job) {
  asio::post(blocking_pool(), std::move(job));
}
}  // namespace detail

}  // namespace zav
