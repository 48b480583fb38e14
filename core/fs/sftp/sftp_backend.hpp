// The SFTP entry of the connector's backend list: connects SftpFs with a known-hosts verifier over
// the store, made afresh for each connection attempt.
#pragma once

#include <memory>

#include "core/connector/backend_factories.hpp"

namespace zav::sftp {

BackendFactory<SftpConnectArgs> sftp_backend_factory(std::shared_ptr<Store> store);

}  // namespace zav::sftp
