// What the FTP tests share: arguments that reach the peers of tests/support/ftp_servers.hpp,
// client options trusting the test CA, connecting from a test thread, and a fresh folder on the
// peer for one test.
#pragma once

#include <memory>
#include <string>

#include "core/async/cancel.hpp"
#include "core/io/byte_stream.hpp"
#include "core/fs/connect_args.hpp"
#include "core/fs/ftp/ftp_fs.hpp"
#include "tests/support/ftp_servers.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::test {

FtpConnectArgs ftp_args(const FtpPeer& peer, std::string protocol = "ftp", bool passive = true);
ftp::FtpClientOptions trusting_options();
Result<std::shared_ptr<ftp::FtpFs>> connect_ftp(TaskRunner& runner, FtpConnectArgs args,
                                                ftp::FtpClientOptions options = trusting_options());

// A sink that cancels its token after the first chunk: a download stopped mid-way.
struct CancellingSink final : ByteSink {
  CancellationToken token;
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    token.cancel();
    co_return data.size();
  }
  Task<Status> flush() override { co_return Status{}; }
};

// A fresh folder on the peer (a real folder under the peer's root), removed afterwards; `path` is
// what the peer calls it.
struct PeerTemp {
  explicit PeerTemp(const FtpPeer& peer);
  ~PeerTemp();
  std::string path;   // the peer's name for it
  std::string local;  // this machine's
};

}  // namespace zav::test
