// Where the HTTP-based sites are reached: the WebDAV base URL and the S3 endpoint, from the saved
// host (white space around it and every trailing "/" dropped), the port and the protocol. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/protocols.hpp"

namespace zav {

// The domain suffix of the public S3 service (14 characters, beginning with ".").
inline constexpr std::string_view kPublicS3Suffix = ".amazonaws.com";
inline constexpr std::string_view kDefaultS3Region = "us-east-1";

// The host as typed, trimmed of white space and of every trailing "/".
std::string clean_site_host(std::string_view host);

// "{scheme}://{host}" on the protocol's default port (443 for https, 80 for http), else with ":{port}".
std::string webdav_base_url(Protocol protocol, std::string_view host, std::uint16_t port);

struct S3Endpoint {
  std::string scheme;    // "http" for ports 80 and 9000, else "https"
  std::string endpoint;  // the host alone on 80 (http) and 443 (https), else "{host}:{port}"
  bool public_service = false;
  bool operator==(const S3Endpoint&) const = default;
};
S3Endpoint s3_endpoint(std::string_view host, std::uint16_t port);

// The region trimmed of white space; absent or blank gives "us-east-1".
std::string s3_region(const std::optional<std::string>& region);

}  // namespace zav
