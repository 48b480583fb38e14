/*
 * Builds requests that carry an AWS Signature Version 4. `s3_sign_request` supplies the current
 * time, and `s3_sign_request_at` picks host and path, gathers the headers to sign and passes them
 * to `sigv4_sign`. That derives the canonical request, the text to sign and the signature, each
 * from the one before. The service repeats the calculation on what it receives, so the strings
 * that were signed are the ones put into the request. Nothing is kept between calls.
 */
#include "core/fs/s3/s3_sign.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "core/crypto/sha256.hpp"
#include "core/net/uri_encode.hpp"

namespace zav::s3 {
namespace {

constexpr std::string_view kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";
constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
constexpr std::string_view kSignedPrefix = "x-amz-";

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into `s`, not a copy.
std::string_view trim_blank(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// UTC time, always 16 characters for four-digit years; `sigv4_sign` takes the first 8 as the date.
// `gmtime_r` fills the local `tm`, so threads don't share a buffer.
std::string date_time_text(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return std::string(buf, n);
}

}  // namespace

std::string s3_canonical_query(const S3Pairs& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  // Encoding comes before sorting, since the order is defined on the encoded bytes and escaping a
  // character can change its place.
  for (const auto& [name, value] : query)
    encoded.emplace_back(uri_encode(name, false), uri_encode(value, false));
  // By encoded name, then encoded value, in byte order.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out.push_back('&');
    out += name;
    // The "=" is written for an empty value too. The pairs prefix="" and list-type=2 become
    // "list-type=2&prefix=".
    out.push_back('=');
    out += value;
  }
  return out;
}

SigV4Output sigv4_sign(const SigV4Input& in) {
  SigV4Output out;
  // Names are lower-case copies, but values stay views into `in.headers`.
  std::vector<std::pair<std::string, std::string_view>> headers;
  headers.reserve(in.headers.size());
  for (const auto& [name, value] : in.headers)
    headers.emplace_back(lower_ascii(name), trim_blank(value));
  // Sorted after lower-casing, as the signature requires. The names of a plain GET come out as
  // "host;x-amz-content-sha256;x-amz-date".
  std::sort(headers.begin(), headers.end());

  std::string canonical_headers;
  for (const auto& [name, value] : headers) {
    canonical_headers += fmt::format("{}:{}\n", name, value);
    if (!out.signed_headers.empty()) out.signed_headers.push_back(';');
    out.signed_headers += name;
  }
  const std::string query = in.query ? s3_canonical_query(*in.query) : std::string();
  // Each header line already ends in a newline, so the one in the format leaves an empty line
  // before the signed names. The scheme demands that line.
  out.canonical_request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", in.method, in.canonical_uri, query,
                                      canonical_headers, out.signed_headers, in.payload_hash);

  const std::string_view date_stamp = in.date_time.substr(0, 8);
  const std::string scope = fmt::format("{}/{}/{}/aws4_request", date_stamp, in.region, in.service);
  out.string_to_sign = fmt::format("{}\n{}\n{}\n{}", kAlgorithm, in.date_time, scope,
                                   lower_hex(sha256_digest(out.canonical_request)));

  // The secret itself never signs the request. Each HMAC result is the key of the next, through
  // date, region and service, which ties the final key to the scope built above; changing the
  // order gives a different signature.
  const std::string seed = fmt::format("AWS4{}", in.secret_key);
  const Sha256 k_date = hmac_sha256(seed, date_stamp);
  const Sha256 k_region = hmac_sha256(k_date, in.region);
  const Sha256 k_service = hmac_sha256(k_region, in.service);
  const Sha256 k_signing = hmac_sha256(k_service, "aws4_request");
  out.signature = lower_hex(hmac_sha256(k_signing, out.string_to_sign));
  out.authorization = fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", kAlgorithm,
                                  in.access_key, scope, out.signed_headers, out.signature);
  return out;
}

HttpRequest s3_sign_request_at(const S3Site& site, std::chrono::system_clock::time_point now,
                               std::string_view method, std::string_view bucket, std::string_view key,
                               const S3Pairs& query, const S3Pairs& headers) {
  const std::string date_time = date_time_text(now);
  const std::string encoded_key = uri_encode(key, true);

  std::string host;
  std::string canonical_uri;
  if (bucket.empty()) {
    host = site.endpoint;
    canonical_uri = "/";
  } else if (site.virtual_hosted && bucket.find('.') == std::string_view::npos) {
    // The bucket goes into the host name without encoding. With endpoint "h", bucket "b" and key
    // "k" this gives host "b.h" and path "/k", while the branch below gives host "h" and path
    // "/b/k".
    host = fmt::format("{}.{}", bucket, site.endpoint);
    canonical_uri = "/" + encoded_key;
  } else {
    host = site.endpoint;
    canonical_uri = fmt::format("/{}/{}", uri_encode(bucket, false), encoded_key);
    // Without a key the format leaves "/b/", which is cut to "/b". With a key the trailing slash
    // stays, because in "docs/" it belongs to the object's name.
    if (key.empty()) {
      while (canonical_uri.size() > 1 && canonical_uri.back() == '/')
        canonical_uri.pop_back();
    }
  }
  // For other methods the signature doesn't cover the body, which this function never sees, so a
  // stream can be sent without first being read for its hash.
  const bool empty_payload = method == "GET" || method == "HEAD" || method == "DELETE";
  const std::string_view payload_hash = empty_payload ? kEmptyPayloadHash : kUnsignedPayload;

  SigV4Input in;
  in.method = method;
  in.canonical_uri = canonical_uri;
  in.query = &query;
  // The host must stay first: the loop that copies these headers into the request starts at index
  // 1 to leave it out, as the URL already carries it.
  in.headers = {
      {"host", host}, {"x-amz-date", date_time}, {"x-amz-content-sha256", std::string(payload_hash)}};
  // The prefix is compared exactly, so only lower-case names are signed. Others, such as "range"
  // or "if-match", are sent unsigned by the last loop.
  for (const auto& h : headers)
    if (h.first.starts_with(kSignedPrefix)) in.headers.push_back(h);
  in.payload_hash = payload_hash;
  in.date_time = date_time;
  in.region = site.region;
  in.service = "s3";
  in.access_key = site.access_key;
  in.secret_key = site.secret_key;
  SigV4Output signature = sigv4_sign(in);

  HttpRequest request;
  request.method = std::string(method);
  request.url = fmt::format("{}://{}{}", site.scheme, host, canonical_uri);
  // The URL's query is the canonical one: the same encoding and order the signature covers.
  if (!query.empty()) request.url += "?" + s3_canonical_query(query);
  request.headers.push_back(HttpHeader{"authorization", std::move(signature.authorization), true});
  for (std::size_t i = 1; i < in.headers.size(); ++i)
    request.headers.push_back(HttpHeader{in.headers[i].first, in.headers[i].second, false});
  for (const auto& h : headers)
    if (!h.first.starts_with(kSignedPrefix)) request.headers.push_back(HttpHeader{h.first, h.second, false});
  return request;
}

HttpRequest s3_sign_request(const S3Site& site, std::string_view method, std::string_view bucket,
                            std::string_view key, const S3Pairs& query, const S3Pairs& headers) {
  return s3_sign_request_at(site, std::chrono::system_clock::now(), method, bucket, key, query, headers);
}

}  // namespace zav::s3
