#include "core/fs/sftp/sftp_backend.hpp"

#include "core/fs/sftp/sftp_fs.hpp"

namespace zav::sftp {
namespace {

// A plain function, not a lambda coroutine: the body runs after the call returns.
Task<Result<RemoteFsPtr>> connect_sftp(SftpConnectArgs args) {
  auto fs = co_await SftpFs::connect(std::move(args));
  if (!fs) co_return fail(fs.error());
  co_return RemoteFsPtr(std::move(*fs));
}

}  // namespace

BackendFactory<SftpConnectArgs> sftp_backend_factory() {
  return &connect_sftp;
}

}  // namespace zav::sftp
