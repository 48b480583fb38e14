#include "core/fs/s3/s3_backend.hpp"

#include "core/fs/s3/s3_fs.hpp"

namespace zav::s3 {
namespace {

// A plain function, not a lambda coroutine: the body runs after the call returns.
Task<Result<RemoteFsPtr>> connect_s3(S3ConnectArgs args) {
  auto fs = co_await S3Fs::connect(std::move(args));
  if (!fs) co_return fail(fs.error());
  co_return RemoteFsPtr(std::move(*fs));
}

}  // namespace

BackendFactory<S3ConnectArgs> s3_backend_factory() {
  return &connect_s3;
}

}  // namespace zav::s3
