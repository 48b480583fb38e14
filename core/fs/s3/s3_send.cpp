/*
 * Carries a request through name check, signing and sending, and sorts failures into error kinds.
 * The short `s3_send` goes through the full one, which hands back a good reply untouched and
 * passes the text of a bad one to `s3_error_from_xml`. There the first matching rule wins, so the
 * order of the rules is part of the result. Calls share nothing but the site.
 */
#include "core/fs/s3/s3_send.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/fs/s3/s3_sign.hpp"
#include "core/fs/s3/s3_xml.hpp"
#include "core/net/http_status.hpp"

namespace zav::s3 {
namespace {

bool one_of(std::string_view code, std::initializer_list<std::string_view> codes) {
  for (std::string_view c : codes)
    if (code == c) return true;
  return false;
}

}  // namespace

CoreError s3_error_from_xml(std::uint16_t status, std::string_view reply, std::string_view context) {
  // A reply to HEAD has no body, so code and message are both missing and the status alone
  // decides: 403 becomes a permission error with "403" and its phrase.
  const std::string code = xml_first_text(reply, "Code").value_or("");
  std::optional<std::string> message = xml_first_text(reply, "Message");
  if (!message) {
    const std::string_view phrase = http_reason_phrase(status);
    message = phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
  }

  if (status == 404 || one_of(code, {"NoSuchKey", "NoSuchBucket", "NoSuchUpload"}))
    return CoreError::not_found(std::string(context));
  // Has to come before the 403 rule: S3 sends these codes with status 403, and a wrong secret
  // would otherwise be reported as a missing permission.
  if (one_of(code, {"InvalidAccessKeyId", "SignatureDoesNotMatch", "InvalidToken", "ExpiredToken"}))
    return CoreError::auth("the storage service rejected the access key or secret");
  if (status == 403 || code == "AccessDenied")
    return CoreError::permission(fmt::format("{}: {}", context, *message));
  if (code == "BucketNotEmpty") return CoreError::storage("the bucket is not empty");
  if (one_of(code, {"BucketAlreadyExists", "BucketAlreadyOwnedByYou"}))
    return CoreError::storage(fmt::format("bucket name is taken: {}", *message));
  if (status >= 500)
    return CoreError::connection(fmt::format("storage service error {}: {}", status, *message));
  if (code.empty()) return CoreError::storage(fmt::format("{}: {}", context, *message));
  return CoreError::storage(fmt::format("{}: {} {}", context, code, *message));
}

// The answer points into `response` and is valid only as long as that lives.
std::optional<std::string_view> s3_header_text(const HttpResponse& response, std::string_view name) {
  const auto value = response.header(name);
  if (!value) return std::nullopt;
  // Bytes above 127 fail whether `char` is signed (below the space) or unsigned (above "~").
  for (char c : *value)
    if (c != '\t' && (c < ' ' || c > '~')) return std::nullopt;
  return value;
}

bool is_valid_bucket_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 63) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  return true;
}

Task<Result<HttpResponse>> s3_send(const S3Site& site, std::string_view method, std::string_view bucket,
                                   std::string_view key, const S3Pairs& query, const S3Pairs& headers,
                                   HttpBody body) {
  // The same condition by which `s3_sign_request_at` puts the bucket into the host name; the two
  // must stay in step. A bucket with a dot goes into the path instead and is not checked here.
  if (site.virtual_hosted && !bucket.empty() && bucket.find('.') == std::string_view::npos &&
      !is_valid_bucket_name(bucket))
    co_return fail(CoreError::path(fmt::format("{}: not a valid bucket name", bucket)));
  HttpRequest request = s3_sign_request(site, method, bucket, key, query, headers);
  // Some S3-compatible services answer 500 to a PUT without a type (folder markers, empty files).
  const bool typed =
      std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "content-type"; });
  // Added after signing, which is fine because only the host and "x-amz-" headers are signed. The
  // name is compared exactly, so callers must write "content-type" in lower case.
  if ((method == "PUT" || method == "POST") && !typed)
    request.headers.push_back(HttpHeader{"content-type", "application/octet-stream", false});
  request.body = std::move(body);
  ZAV_CO_TRY(HttpResponse response, co_await site.client->send(std::move(request)));
  const std::uint16_t status = response.status();
  if (status >= 200 && status <= 299) co_return response;
  // If the error text can't be read, an empty one takes its place, so the caller still gets the
  // error for the status.
  auto text = co_await response.read_text(kS3ErrorBodyCap);
  const std::string reply = text ? std::move(*text) : std::string();
  co_return fail(s3_error_from_xml(status, reply, fmt::format("/{}/{}", bucket, key)));
}

Task<Result<HttpResponse>> s3_send(const S3Site& site, std::string_view method, std::string_view bucket,
                                   std::string_view key) {
  // Named locals, because the call below keeps references to them while it is suspended.
  const S3Pairs none;
  HttpBody no_body;
  co_return co_await s3_send(site, method, bucket, key, none, none, std::move(no_body));
}

}  // namespace zav::s3
