#include "core/net/tls_peer.hpp"

#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

namespace zav {

Status set_tls_peer_name(SSL* ssl, const std::string& host) {
  boost::system::error_code not_address;
  boost::asio::ip::make_address(host, not_address);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  const bool set = not_address ? (SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                                  X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1)
                               : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  if (!set) return fail(CoreError::tls("cannot check the certificate for " + host));
  return {};
}

}  // namespace zav
