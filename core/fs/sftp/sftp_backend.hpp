// The SFTP entry of the connector's backend list: connects SftpFs from the resolved arguments (the
// known hosts come in them as a verifier).
#pragma once

#include "core/fs/connect_args.hpp"

namespace zav::sftp {

BackendFactory<SftpConnectArgs> sftp_backend_factory();

}  // namespace zav::sftp
