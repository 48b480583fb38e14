// Signature Version 4 for S3 requests: the request URL (service level, virtual-hosted or
// path-style), the canonical request and the Authorization header, from the site's keys. The body
// is never read: GET, HEAD and DELETE sign the empty payload's hash, PUT and POST
// "UNSIGNED-PAYLOAD". Signed headers are host, x-amz-date, x-amz-content-sha256 and every caller
// header beginning "x-amz-"; other caller headers are sent unsigned. Pure apart from one reading
// of the clock; any thread. The Authorization header is marked sensitive (never logged).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fs/s3/s3_site.hpp"
#include "core/net/http_types.hpp"

namespace zav::s3 {

// The algorithm's own steps, for any service: what is signed and the resulting texts.
struct SigV4Input {
  std::string_view method;
  std::string_view canonical_uri;  // the URL's path, already percent-encoded
  const S3Pairs* query = nullptr;  // raw names and values (encoded here)
  S3Pairs headers;                 // every signed header as sent (lower-cased and trimmed here)
  std::string_view payload_hash;
  std::string_view date_time;  // "%Y%m%dT%H%M%SZ", UTC
  std::string_view region;
  std::string_view service;
  std::string_view access_key;
  std::string_view secret_key;
};

struct SigV4Output {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signed_headers;  // "host;x-amz-content-sha256;x-amz-date"
  std::string signature;       // 64 lower-case hex digits
  std::string authorization;   // the Authorization header's value
};

SigV4Output sigv4_sign(const SigV4Input& in);

// Name=value pairs encoded, sorted and joined with "&" (the canonical query, also the URL's).
std::string s3_canonical_query(const S3Pairs& query);

// The request ready to send but for its body. `bucket` empty: the service level (the key is
// ignored). `headers`: lower-case names.
HttpRequest s3_sign_request(const S3Site& site, std::string_view method, std::string_view bucket,
                            std::string_view key, const S3Pairs& query, const S3Pairs& headers);
// The same at a given moment (tests).
HttpRequest s3_sign_request_at(const S3Site& site, std::chrono::system_clock::time_point now,
                               std::string_view method, std::string_view bucket, std::string_view key,
                               const S3Pairs& query, const S3Pairs& headers);

}  // namespace zav::s3
