// The one request path of the S3 backend: sign (s3_sign.hpp), send on the site's HTTP client, and
// turn a failing status into a CoreError from the service's error document. A 2xx reply is
// answered with its body unread, so downloads stream from it. Error documents are read up to
// kS3ErrorBodyCap; nothing is retried here (retries belong to the transfer engine).
//
// A bucket that would go into the host name (virtual-hosted addressing) must be a valid bucket
// name (3 to 63 of a-z, 0-9, "." and "-"), else CoreError::Path before anything is sent.
// Any thread; any number of requests at once on one site. Dropping the pending call aborts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/s3/s3_site.hpp"
#include "core/net/http_client.hpp"

namespace zav::s3 {

inline constexpr std::size_t kS3ErrorBodyCap = 64 * 1024;

// The error of a failing reply: by the first Code and Message of its error document and the
// status (404 and the NoSuch* codes NotFound with `context`; rejected keys Auth; 403 and
// AccessDenied Permission; BucketNotEmpty, BucketAlreadyExists/OwnedByYou Storage with their own
// texts; 5xx Connection; anything else Storage "{context}: {code} {message}", the code left out
// when there is none; a missing message is the status and its reason phrase).
CoreError s3_error_from_xml(std::uint16_t status, std::string_view reply, std::string_view context);

// The reply header of that name when present and printable ASCII (tab allowed), else none.
std::optional<std::string_view> s3_header_text(const HttpResponse& response, std::string_view name);

// 3 to 63 characters of a-z, 0-9, "." and "-".
bool is_valid_bucket_name(std::string_view name);

// Sends one signed request. `body`: none, text, or a stream (with its length for PUT bodies). A
// PUT or POST without a content-type among `headers` is sent as application/octet-stream.
Task<Result<HttpResponse>> s3_send(const S3Site& site, std::string_view method, std::string_view bucket,
                                   std::string_view key, const S3Pairs& query, const S3Pairs& headers,
                                   HttpBody body);

// s3_send without query, extra headers or body.
Task<Result<HttpResponse>> s3_send(const S3Site& site, std::string_view method, std::string_view bucket,
                                   std::string_view key);

}  // namespace zav::s3
