/*
 * Builds the web addresses of sites by string work alone, cleaning the host first in both builders
 * so that no trailing slash can stand between it and the ":{port}" they append.
 */
#include "core/connector/site_urls.hpp"

#include <fmt/format.h>

#include "core/text/unicode.hpp"

namespace zav {

std::string clean_site_host(std::string_view host) {
  std::string_view h = text::trim_unicode_space(host);
  while (!h.empty() && h.back() == '/')
    h.remove_suffix(1);
  return std::string(h);
}

std::string webdav_base_url(Protocol protocol, std::string_view host, std::uint16_t port) {
  const ProtocolInfo& info = protocol_info(protocol);
  const std::string_view scheme = info.tls != Tls::None ? "https" : "http";
  const std::uint16_t default_port = info.default_port;
  const std::string h = clean_site_host(host);
  if (port == default_port) return fmt::format("{}://{}", scheme, h);
  return fmt::format("{}://{}:{}", scheme, h, port);
}

S3Endpoint s3_endpoint(std::string_view host, std::uint16_t port) {
  S3Endpoint out;
  const std::string h = clean_site_host(host);
  out.scheme = (port == 80 || port == 9000) ? "http" : "https";
  // Port 9000 speaks http but is not its default port, so it stays visible: "files.local" on 9000
  // gives "files.local:9000".
  const bool default_port = (out.scheme == "http" && port == 80) ||
                            (out.scheme == "https" && port == protocol_info(Protocol::S3).default_port);
  out.endpoint = default_port ? h : fmt::format("{}:{}", h, port);
  // Tested with the port included: a public host on 8443 ends in ":8443" and does not count as
  // public.
  out.public_service = out.endpoint.ends_with(kPublicS3Suffix);
  return out;
}

std::string s3_region(const std::optional<std::string>& region) {
  if (!region) return std::string(kDefaultS3Region);
  const std::string_view r = text::trim_unicode_space(*region);
  return r.empty() ? std::string(kDefaultS3Region) : std::string(r);
}

}  // namespace zav
