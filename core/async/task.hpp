// The one coroutine type of the back end: zav::Task<T> = asio::awaitable<T>, run on the runtime's
// io_context (runtime.hpp). Functions that wait return Task<Result<T>>. This header is light on
// purpose: interfaces include it, not the rest of Asio.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace zav {

namespace asio = boost::asio;
template <class T>
using Task = asio::awaitable<T>;
using ErrorCode = boost::system::error_code;

}  // namespace zav
