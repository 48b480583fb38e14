#include "core/fs/webdav/webdav_fs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/async/with_cancel.hpp"
#include "core/log/logger.hpp"
#include "core/net/http_helpers.hpp"
#include "core/net/net_errors.hpp"
#include "core/net/uri_encode.hpp"
#include "core/paths.hpp"
#include "core/text/uuid.hpp"

namespace zav::webdav {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

// A collection's path as every server accepts it: with one trailing slash.
std::string as_collection(std::string_view path) {
  std::string folder(without_trailing_slashes(path));
  folder.push_back('/');
  return folder;
}

// Counts what the client takes from the caller's source: the upload's answer.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource& inner) : inner_(inner) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    ZAV_CO_TRY(std::size_t n, co_await inner_.read(buf));
    count_ += n;
    co_return n;
  }
  bool read_ready() const override { return inner_.read_ready(); }
  std::uint64_t count() const { return count_; }

 private:
  ByteSource& inner_;
  std::uint64_t count_ = 0;
};

constexpr std::string_view kLog = "zav_core::webdav";

enum ConditionalPuts : int { kUnknown, kProbing, kRefused, kIgnored };

CoreError name_taken(std::string_view path) {
  return CoreError::io_error(IoError{IoKind::AlreadyExists, fmt::format("{} exists already", path)});
}

}  // namespace

WebDavFs::WebDavFs(WebDavConnectArgs args)
    : base_url_(std::move(args.base_url)),
      user_(std::move(args.user)),
      password_(std::move(args.password)),
      client_(std::move(args.client)) {}

std::string WebDavFs::url_of(std::string_view path) const {
  std::string url = base_url_;
  if (path.empty() || path.front() != '/') url.push_back('/');
  url += uri_encode(path, true);
  return url;
}

std::string WebDavFs::label() const {
  std::string out = base_url_;
  if (const std::size_t at = out.find("http"); at != std::string::npos) out.replace(at, 4, "dav");
  return out;
}

HttpRequest WebDavFs::request_for(std::string method, std::string_view path) const {
  HttpRequest request;
  request.method = std::move(method);
  request.url = url_of(path);
  if (!user_.empty()) request.auth = HttpBasicAuth{user_, password_};
  return request;
}

Task<Result<HttpResponse>> WebDavFs::send(HttpRequest request, std::string path) {
  ZAV_CO_TRY(HttpResponse reply, co_await client_->send(std::move(request)));
  if (reply.status() < 200 || reply.status() > 299) co_return fail(http_status_error(reply.status(), path));
  co_return reply;
}

Task<Result<HttpResponse>> WebDavFs::send_ranged(HttpRequest request, std::string path) {
  ZAV_CO_TRY(HttpResponse reply, co_await client_->send(std::move(request)));
  if (reply.status() != 416 && (reply.status() < 200 || reply.status() > 299))
    co_return fail(http_status_error(reply.status(), path));
  co_return reply;
}

Task<Result<std::vector<DavResponse>>> WebDavFs::propfind(std::string path, std::string depth) {
  HttpRequest request = request_for("PROPFIND", path);
  request.headers.push_back(HttpHeader{"depth", std::move(depth)});
  request.headers.push_back(HttpHeader{"content-type", "application/xml; charset=utf-8"});
  request.body = std::string(kPropfindBody);
  ZAV_CO_TRY(HttpResponse reply, co_await send(std::move(request), std::move(path)));
  ZAV_CO_TRY(std::string text, co_await reply.read_text(kPropfindReplyCap));
  co_return parse_multistatus(text);
}

Task<Result<std::string>> WebDavFs::home() {
  auto found = co_await propfind("/", "0");
  if (!found) {
    const CoreError& e = found.error();
    if (e.is(CoreError::Kind::Auth) || e.is(CoreError::Kind::Tls) || e.is(CoreError::Kind::Connection))
      co_return fail(found.error());
  }
  co_return std::string("/");
}

Task<Result<std::vector<Entry>>> WebDavFs::list(std::string path) {
  ZAV_CO_TRY(std::vector<DavResponse> responses, co_await propfind(path, "1"));
  co_return dav_listing(path, responses);
}

Task<Result<std::optional<Entry>>> WebDavFs::stat(std::string path) {
  auto found = co_await propfind(path, "0");
  if (!found) {
    if (found.error().is(CoreError::Kind::NotFound)) co_return std::optional<Entry>();
    co_return fail(found.error());
  }
  if (found->empty()) co_return std::optional<Entry>();
  Entry e = dav_entry(found->front());
  e.path = path;
  e.name = file_name_of(path);
  e.hidden = !e.name.empty() && e.name.front() == '.';
  co_return std::optional<Entry>(std::move(e));
}

Task<Status> WebDavFs::mkdir(std::string path) {
  // A collection is named with its slash: some servers (nginx) answer a bare MKCOL with 409.
  HttpRequest request = request_for("MKCOL", as_collection(path));
  ZAV_CO_TRY(HttpResponse reply, co_await send(std::move(request), std::move(path)));
  co_return Status{};
}

Task<Status> WebDavFs::remove_file(std::string path) {
  HttpRequest request = request_for("DELETE", path);
  ZAV_CO_TRY(HttpResponse reply, co_await send(std::move(request), std::move(path)));
  co_return Status{};
}

Task<Status> WebDavFs::remove_dir(std::string path) {
  std::string folder = as_collection(path);
  HttpRequest request = request_for("DELETE", folder);
  ZAV_CO_TRY(HttpResponse reply, co_await send(std::move(request), std::move(folder)));
  co_return Status{};
}

HttpRequest WebDavFs::move_request(std::string_view from, std::string_view to) const {
  HttpRequest request = request_for("MOVE", from);
  request.headers.push_back(HttpHeader{"destination", url_of(to)});
  request.headers.push_back(HttpHeader{"overwrite", "F"});
  return request;
}

Task<Status> WebDavFs::rename(std::string from, std::string to) {
  // Files are renamed far more often than folders (every staged upload), so the bare form goes
  // first; only a refusal that a folder named without its slash draws (400 from nginx, a redirect
  // to the slashed form elsewhere) costs a look, and a folder is then moved with both slashes.
  HttpRequest request = move_request(from, to);
  ZAV_CO_TRY(HttpResponse reply, co_await client_->send(std::move(request)));
  const int status = reply.status();
  if (status >= 200 && status <= 299) co_return Status{};
  if (status == 400 || status == 409 || status == 301 || status == 307 || status == 308) {
    auto found = co_await stat(from);
    if (found && *found && (*found)->kind == EntryKind::Dir) {
      HttpRequest again = move_request(as_collection(from), as_collection(to));
      ZAV_CO_TRY(HttpResponse moved, co_await send(std::move(again), std::move(from)));
      co_return Status{};
    }
  }
  co_return fail(http_status_error(status, from));
}

Task<Result<std::uint64_t>> WebDavFs::download(std::string path, std::uint64_t offset, ByteSink& sink,
                                               const CancellationToken& cancel) {
  HttpRequest request = request_for("GET", path);
  if (offset > 0) request.headers.push_back(HttpHeader{"range", fmt::format("bytes={}-", offset)});
  const std::string target = path;
  Task<Result<HttpResponse>> sending = send_ranged(std::move(request), std::move(path));
  ZAV_CO_TRY(HttpResponse reply, co_await with_cancel(cancel, std::move(sending)));
  if (reply.status() == 416) {
    // A resume of a file we hold whole already: nothing is left to send. Servers seldom say the
    // size in a 416, so ask. Any other unsatisfiable range (the file is now shorter than what we
    // hold) stays an error.
    const CoreError refused = http_status_error(reply.status(), target);
    if (offset == 0) co_return fail(refused);
    auto now = co_await stat(target);
    if (!now || !*now || (*now)->kind != EntryKind::File || (*now)->size != offset) co_return fail(refused);
    ZAV_CO_TRY_VOID(co_await sink.flush());
    co_return std::uint64_t{0};
  }
  // A 200 is the whole file and a 206 elsewhere is someone else's bytes: appending either after
  // the offset would corrupt the file.
  if (offset > 0 && !range_starts_at(reply, offset))
    co_return fail(CoreError::protocol("the server cannot continue from the middle of a file"));
  co_return co_await read_body_chunk(std::move(reply), sink, cancel);
}

Task<Result<Bytes>> WebDavFs::preview(std::string path, std::uint64_t offset, std::uint64_t length) {
  length = std::min(length, kPreviewLimit);
  if (length == 0) co_return Bytes{};
  HttpRequest request = request_for("GET", path);
  request.headers.push_back(HttpHeader{"range", fmt::format("bytes={}-{}", offset, offset + length - 1)});
  ZAV_CO_TRY(HttpResponse reply, co_await send_ranged(std::move(request), std::move(path)));
  // 416: nothing lies at the offset (at or past the end, or an empty file).
  if (reply.status() == 416) co_return Bytes{};
  // A 200 ignored the range: skip to the offset. Either way stop reading at the length asked for.
  std::uint64_t skip = reply.status() == 200 ? offset : 0;
  Bytes out;
  while (out.size() < length) {
    ZAV_CO_TRY(std::optional<Bytes> piece, co_await reply.next_chunk());
    if (!piece) break;
    std::span<const std::uint8_t> data(*piece);
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, data.size()));
    skip -= dropped;
    data = data.subspan(dropped);
    data = data.first(static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), length - out.size())));
    out.insert(out.end(), data.begin(), data.end());
  }
  co_return out;
}

Task<Result<std::uint64_t>> WebDavFs::upload(std::string path, std::uint64_t offset, ByteSource& source,
                                             const CancellationToken& cancel) {
  if (offset > 0) co_return fail(CoreError::protocol("WebDAV cannot continue a partial upload"));
  bool conditional = false;
  if (refuse_taken_) {
    conditional = co_await refuses_conditional_puts(parent_path(path));
    if (!conditional) {
      ZAV_CO_TRY(std::optional<Entry> there, co_await stat(path));
      if (there) co_return fail(name_taken(path));
    }
  }
  CountingSource counted(source);
  // No declared length: the body goes chunked, and a source that fails or a cancel ends the
  // request unfinished, so the server never stores a shortened file under the final name.
  HttpRequest request = request_for("PUT", path);
  if (conditional) request.headers.push_back(HttpHeader{"if-none-match", "*"});
  request.body = HttpStreamBody{&counted, std::nullopt};
  Task<Result<HttpResponse>> sending = client_->send(std::move(request));
  ZAV_CO_TRY(HttpResponse reply, co_await with_cancel(cancel, std::move(sending)));
  if (conditional && reply.status() == 412) co_return fail(name_taken(path));
  if (conditional && (reply.status() == 405 || reply.status() == 409)) {
    // Apache refuses a PUT onto a folder before it weighs the condition.
    auto there = co_await stat(path);
    if (there && *there) co_return fail(name_taken(path));
  }
  if (reply.status() < 200 || reply.status() > 299) co_return fail(http_status_error(reply.status(), path));
  co_return counted.count();
}

std::shared_ptr<RemoteFs> WebDavFs::with_refusing_upload() {
  auto refusing = std::make_shared<WebDavFs>(*this);
  refusing->refuse_taken_ = true;
  return refusing;
}

Task<bool> WebDavFs::refuses_conditional_puts(std::string folder) {
  const int known = conditional_puts_->load();
  if (known == kRefused || known == kIgnored) co_return known == kRefused;
  // One probe at a time; uploads meanwhile look first.
  int expected = kUnknown;
  if (!conditional_puts_->compare_exchange_strong(expected, kProbing)) co_return false;
  const std::optional<bool> found = co_await probe_conditional_puts(std::move(folder));
  conditional_puts_->store(!found ? kUnknown : *found ? kRefused : kIgnored);
  co_return found.value_or(false);
}

Task<std::optional<bool>> WebDavFs::probe_conditional_puts(std::string folder) {
  const std::string probe = join_path(folder, ".zav-probe-" + new_uuid());
  HttpRequest first = request_for("PUT", probe);
  first.headers.push_back(HttpHeader{"if-none-match", "*"});
  first.body = std::string();
  HttpRequest second = first;
  auto made = co_await client_->send(std::move(first));
  if (!made || made->status() < 200 || made->status() > 299) co_return std::nullopt;
  auto again = co_await client_->send(std::move(second));
  HttpRequest removal = request_for("DELETE", probe);
  auto removed = co_await client_->send(std::move(removal));
  if (!removed || removed->status() < 200 || removed->status() > 299)
    ZAV_LOG_WARN(kLog, "WebDAV: could not remove the probe file {}", probe);
  if (!again) co_return std::nullopt;
  if (again->status() == 412) co_return true;
  if (again->status() >= 200 && again->status() <= 299) co_return false;
  co_return std::nullopt;
}

}  // namespace zav::webdav
