/*
 * Checks for a newer version and downloads it over HTTPS. A check fetches the manifest, compares
 * versions and returns an offer only for a higher one; a download takes that offer, streams the
 * build into a staged file and verifies it at the end. Disk work goes through run_blocking, so the
 * coroutine's executor is not held up. Nothing is installed here: the result carries the open
 * staged file and its digest for the install step.
 */
#include "platform/updater.hpp"

#include <charconv>

#include <fmt/format.h>

#include "core/async/blocking.hpp"
#include "core/net/http_helpers.hpp"
#include "platform/elf_check.hpp"

namespace zav::platform {

namespace {

constexpr std::size_t kManifestCap = 1024 * 1024;

// "https://" and a host: anything else is no update address.
bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.substr(0, scheme.size()) != scheme) return false;
  const std::string_view rest = url.substr(scheme.size());
  const std::size_t host_end = rest.find_first_of("/?#");
  return host_end != 0 && !rest.empty() && url.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::optional<std::uint64_t> content_length(const HttpResponse& reply) {
  auto header = reply.header("Content-Length");
  if (!header) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), value);
  // A value that is not entirely a number, such as "12ab", counts as no length at all; the
  // download then relies on counting bytes.
  if (ec != std::errc() || end != header->data() + header->size()) return std::nullopt;
  return value;
}

bool is_success(std::uint16_t status) {
  return status >= 200 && status < 300;
}

CoreError too_long(std::uint64_t expected) {
  return CoreError::integrity(
      fmt::format("the download is larger than the {} bytes the manifest gives", expected));
}

// The client's refusal of a body past the cap, in the updater's words.
CoreError body_error(const CoreError& e, std::uint64_t expected, std::string_view context) {
  // The cap is recognised by the start of the client's message, so rewording it there would turn
  // this case into a plain connection error.
  if (e.is(CoreError::Kind::Protocol) && e.detail.starts_with("the reply is larger than"))
    return too_long(expected);
  return CoreError::connection(std::string(context) + (e.detail.empty() ? e.message() : e.detail));
}

CoreError size_mismatch(std::uint64_t got, std::uint64_t expected) {
  return CoreError::integrity(
      fmt::format("the download has {} bytes, not the {} the manifest gives", got, expected));
}

}  // namespace

Result<std::shared_ptr<Updater>> Updater::create(asio::any_io_executor executor, UpdaterConfig config) {
  if (!is_https_url(config.endpoint))
    return fail(
        CoreError::invalid(fmt::format("the update address is not a valid URL: {}", config.endpoint)));
  ZAV_TRY(auto key, parse_minisign_key(config.public_key));
  HttpClientOptions options = site_http_options(std::chrono::seconds(30));
  options.read_timeout = std::chrono::seconds(60);
  options.extra_ca_file = config.extra_ca_file;
  ZAV_TRY(auto client, HttpClient::create(std::move(executor), std::move(options)));
  // The constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<Updater>(new Updater(std::move(client), std::move(config), key));
}

Task<Result<std::optional<UpdateOffer>>> Updater::check(std::string running_version) {
  HttpRequest request;
  request.url = config_.endpoint;
  request.max_response_bytes = kManifestCap;
  ZAV_CO_TRY(auto reply, co_await client_->send(std::move(request)));
  if (!is_success(reply.status()))
    co_return fail(
        CoreError::connection(fmt::format("the update server answered with status {}", reply.status())));
  ZAV_CO_TRY(const std::string text, co_await reply.read_text(kManifestCap));
  ZAV_CO_TRY(auto manifest, parse_update_manifest(text));
  ZAV_CO_TRY(const int order, compare_versions(manifest.version, running_version));
  // Equal and lower versions both end here without an offer, so the updater does not go back to an
  // older build. It also comes before the platform lookup: a manifest with no build for this
  // machine is an error only when its version is newer.
  if (order <= 0) co_return std::optional<UpdateOffer>();
  const std::string platform = this_update_platform();
  auto build = manifest.platforms.find(platform);
  if (build == manifest.platforms.end())
    co_return fail(
        CoreError::invalid(fmt::format("the update {} has no build for {}", manifest.version, platform)));
  // download() uses the offer's address as it stands, so it is tested before the offer is made.
  if (!is_https_url(build->second.url))
    co_return fail(
        CoreError::invalid(fmt::format("the update address is not a valid URL: {}", build->second.url)));
  co_return UpdateOffer{manifest.version, manifest.notes, build->second};
}

Task<Result<StagedUpdate>> Updater::download(UpdateOffer offer, std::filesystem::path folder,
                                             UpdateProgress progress) {
  const std::uint64_t expected = offer.build.size;
  HttpRequest request;
  request.url = offer.build.url;
  // No cap on the request itself: a length announced in the head is compared below, and a body
  // without one is cut off by the loop at its first piece past the manifest's size (a cap here could
  // fail the request before its head, with a less telling message).
  auto sent = co_await client_->send(std::move(request));
  // A body cut short may already fail the request itself, before its head is handed over.
  if (!sent) co_return fail(body_error(sent.error(), expected, "the download was interrupted: "));
  HttpResponse reply = std::move(*sent);
  if (!is_success(reply.status()))
    co_return fail(
        CoreError::connection(fmt::format("Download request failed with status: {}", reply.status())));
  const std::optional<std::uint64_t> total = content_length(reply);
  // A wrong announced length is refused before the staged file is created.
  if (total && *total != expected) co_return fail(size_mismatch(*total, expected));

  auto make_staged = [folder] { return StagedFile::create(folder); };
  ZAV_CO_TRY(StagedFile staged_file, co_await run_blocking(make_staged));
  // Shared because the write closure holds the file during each append and the returned update
  // keeps it open until the install.
  auto staged = std::make_shared<StagedFile>(std::move(staged_file));
  Bytes piece;
  for (;;) {
    auto more = co_await reply.next_chunk_into(piece);
    if (!more) co_return fail(body_error(more.error(), expected, "the download was interrupted: "));
    if (!*more) break;
    // Tested before writing, so the file does not grow past the manifest's size: with 1000
    // expected and 900 staged, a piece of 200 is refused.
    if (staged->size() + piece.size() > expected) co_return fail(too_long(expected));
    // `piece` is captured by reference, so the append has to finish before next_chunk_into refills
    // it; awaiting each write ensures that.
    auto write = [staged, &piece] { return staged->append(piece); };
    ZAV_CO_TRY_VOID(co_await run_blocking(write));
    if (progress) progress(staged->size(), total);
  }
  // Catches a body that ended early without an error, as can happen when no length was announced.
  if (staged->size() != expected) co_return fail(size_mismatch(staged->size(), expected));
  // Ends the hashing, so no append may follow.
  const MinisignDigest digest = staged->finish();
  // The signature is checked over the digest of all the bytes before the kept head is examined as
  // an ELF program. On either failure the staged file is released with its last owner.
  ZAV_CO_TRY_VOID(verify_minisign(key_, offer.build.signature, digest));
  ZAV_CO_TRY_VOID(check_elf_program(staged->head()));
  co_return StagedUpdate{offer.version, offer.notes, std::move(staged), digest};
}

}  // namespace zav::platform
