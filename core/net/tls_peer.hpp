// The peer check of a TLS client: SNI and the certificate's host name for a name, the certificate's
// address for an IP address. Set before the handshake; the handshake then fails on a mismatch.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "core/error.hpp"

namespace zav {

Status set_tls_peer_name(SSL* ssl, const std::string& host);

}  // namespace zav
