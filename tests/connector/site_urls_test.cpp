/*
 * Checks the address rules for WebDAV and S3 sites: how host, port and protocol become a URL or
 * endpoint, and which region applies when none is given. The functions are called directly with
 * tables of inputs, without a connector or a network.
 */
#include "core/connector/site_urls.hpp"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(SiteUrls, WebDavBaseUrl) {
  struct Case {
    bool tls;
    std::string host;
    std::uint16_t port;
    std::string want;
  } cases[] = {
      {true, "dav.example.org", 443, "https://dav.example.org"},
      {true, " dav.example.org// ", 443, "https://dav.example.org"},
      {false, "dav.example.org/", 8080, "http://dav.example.org:8080"},
      {false, "dav.example.org", 80, "http://dav.example.org"},
      {true, "dav.example.org", 80, "https://dav.example.org:80"},
      {false, "dav.example.org", 443, "http://dav.example.org:443"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(webdav_base_url(c.tls ? Protocol::Webdavs : Protocol::Webdav, c.host, c.port), c.want)
        << c.host << " " << c.port;
}

// S3 has no protocol setting for TLS, so the port decides: 443 and 8443 give https, 80 and 9000
// give http. The last field, the public service, needs both a host below amazonaws.com and port
// 443; the bare domain and port 8443 do not count.
TEST(SiteUrls, S3EndpointByPort) {
  struct Case {
    std::string host;
    std::uint16_t port;
    S3Endpoint want;
  } cases[] = {
      {"s3.example.org", 443, {"https", "s3.example.org", false}},
      {"s3.example.org", 80, {"http", "s3.example.org", false}},
      {"s3.example.org", 9000, {"http", "s3.example.org:9000", false}},
      {"s3.example.org", 8443, {"https", "s3.example.org:8443", false}},
      {"  s3.example.org/// ", 9000, {"http", "s3.example.org:9000", false}},
      {"s3.eu-west-1.amazonaws.com", 443, {"https", "s3.eu-west-1.amazonaws.com", true}},
      {"s3.amazonaws.com/", 443, {"https", "s3.amazonaws.com", true}},
      {"amazonaws.com", 443, {"https", "amazonaws.com", false}},
      {"s3.amazonaws.com", 8443, {"https", "s3.amazonaws.com:8443", false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(s3_endpoint(c.host, c.port), c.want) << c.host << " " << c.port;
  // One more than the 13 characters of "amazonaws.com".
  EXPECT_EQ(kPublicS3Suffix.size(), 14u);
}

TEST(SiteUrls, S3Region) {
  EXPECT_EQ(s3_region(std::nullopt), "us-east-1");
  EXPECT_EQ(s3_region(""), "us-east-1");
  EXPECT_EQ(s3_region("   "), "us-east-1");
  EXPECT_EQ(s3_region(" eu-central-1 "), "eu-central-1");
}

}  // namespace
}  // namespace zav
