/*
 * Turns libcurl result codes and HTTP statuses into CoreError values. The choice of kind matters
 * more than the wording, since Connection errors may be retried. is_connect_failure works on the
 * finished error and recognises it by its text, so the messages that classify_net_error passes on
 * must keep their beginnings.
 */
#include "core/net/net_errors.hpp"

#include <fmt/format.h>

namespace zav {
namespace {

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

CoreError classify_net_error(CURLcode code, std::string_view text) {
  // This comes before `text` is looked at, so a time-out has the same message whatever libcurl
  // reported, and is_connect_failure does not count it.
  if (code == CURLE_OPERATION_TIMEDOUT) return CoreError::connection("the server did not answer in time");
  std::string message = text.empty() ? std::string(curl_easy_strerror(code)) : std::string(text);
  if (is_tls_failure(code)) return CoreError::tls(std::move(message));
  return CoreError::connection(std::move(message));
}

bool is_connect_failure(const CoreError& e) {
  if (!e.is(CoreError::Kind::Connection)) return false;
  // The first three are beginnings of libcurl's detailed messages, the others those of
  // curl_easy_strerror, which classify_net_error falls back on when it gets no text.
  for (std::string_view start :
       {"Failed to connect to ", "Could not resolve host", "Could not resolve proxy",
        "Couldn't connect to server", "Couldn't resolve host name", "Couldn't resolve proxy name"})
    if (e.detail.starts_with(start)) return true;
  return false;
}

CoreError http_status_error(std::uint16_t status, std::string_view target) {
  switch (status) {
    case 401:
      return CoreError::auth("the server rejected the user name or password");
    case 403:
      return CoreError::permission(std::string(target));
    case 404:
    case 410:
      return CoreError::not_found(std::string(target));
    case 405:
      return CoreError::storage(fmt::format("{}: not allowed here (does it already exist?)", target));
    case 409:
      return CoreError::not_found(fmt::format("{}: the folder it goes in does not exist", target));
    case 412:
      return CoreError::storage(fmt::format("{}: already exists", target));
    // Named here because the rule for 500 and above would otherwise make a full server a
    // Connection error, which may be retried.
    case 507:
      return CoreError::storage("the server is out of space");
    default:
      break;
  }
  // An unlisted 418 becomes Storage "{target}: HTTP 418", and 503 becomes Connection "server error
  // 503".
  if (status < 500) return CoreError::storage(fmt::format("{}: HTTP {}", target, status));
  return CoreError::connection(fmt::format("server error {}", status));
}

}  // namespace zav
