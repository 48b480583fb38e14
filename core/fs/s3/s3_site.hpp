// The connection record of one S3 site: where requests go, how they are addressed and signed, and
// the HTTP client they travel on. Built once when the site connects, then only read, by any number
// of operations at once. `secret_key` is a secret: never logged, never put into an error text.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zav {
class HttpClient;
}  // namespace zav

namespace zav::s3 {

// Query parameters and extra headers of one request, in the caller's order.
using S3Pairs = std::vector<std::pair<std::string, std::string>>;

struct S3Site {
  std::string endpoint;         // host, plus ":port" when the port is not the scheme's default
  std::string region;           // credential scope region, "us-east-1" when the site names none
  std::string access_key;       // the site's user name
  std::string secret_key;       // the site's password
  std::string scheme;           // "http" or "https"
  bool virtual_hosted = false;  // the public service: buckets go into the host name
  std::shared_ptr<HttpClient> client;
};

}  // namespace zav::s3
