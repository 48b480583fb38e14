// The FTP entry of the connector's backend list ("ftp", "ftps", "ftps_implicit"): FtpFs::connect
// with the given client options (the system's trust store alone unless a test adds its CA).
#pragma once

#include "core/fs/connect_args.hpp"
#include "core/fs/ftp/ftp_session.hpp"

namespace zav::ftp {

BackendFactory<FtpConnectArgs> ftp_backend_factory(FtpClientOptions options = {});

}  // namespace zav::ftp
