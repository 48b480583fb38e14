/*
 * Sends requests over libcurl transfers and hands their replies out piece by piece. send repeats
 * send_once for each redirect hop; send_once prepares a transfer, starts it on the multi, pumps a
 * streamed body into its queue and waits for the reply's head. The HttpResponse it answers shares
 * that transfer and takes the body from its queue. Both sides follow one pattern: look at the
 * state under the transfer's mutex, release it, then wait on a signal or call the multi, and look
 * again after waking.
 */
#include "core/net/http_client.hpp"

#include <strings.h>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cctype>

#include "core/net/detail/curl_multi.hpp"
#include "core/net/detail/curl_transfer.hpp"
#include "core/net/detail/redirect.hpp"
#include "core/text/utf8_lossy.hpp"

namespace zav {
namespace {

using detail::CurlTransfer;
using detail::CurlTransferPtr;
// Errors come back as the first tuple element instead of being thrown, so a cancelled wait shows
// up as a set `ec`.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

bool is_tchar(unsigned char c) {
  return std::isalnum(c) ||
         (c != 0 && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos);
}

// Reads the source's pieces ahead of libcurl, up to kSendAhead of them, into buffers libcurl has
// sent already. Ends at the source's end, or early when the transfer has ended. A source failure
// aborts the transfer (the server never sees a complete body) and is answered.
Task<Status> pump_body(CurlTransferPtr t, std::shared_ptr<detail::CurlMulti> multi, ByteSource& source,
                       std::optional<std::uint64_t> length) {
  std::uint64_t total = 0;
  for (;;) {
    std::size_t want = kHttpPiece;
    // Never asks for more than the declared length: with kHttpPiece + 10 bytes the second read
    // wants 10. At length 0 nothing is read and the body ends at once.
    if (length) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *length - total));
    Bytes piece;
    {
      std::lock_guard lock(t->mutex);
      if (!t->upload_spare.empty()) {
        piece = std::move(t->upload_spare.back());
        t->upload_spare.pop_back();
      }
    }
    std::size_t n = 0;
    if (want > 0) {
      piece.resize(want);
      auto got = co_await source.read(piece);
      if (!got) {
        {
          std::lock_guard lock(t->mutex);
          t->local_failure = got.error();
        }
        multi->abort(t, got.error());
        co_return fail(got.error());
      }
      n = *got;
    }
    total += n;
    const bool end = n == 0;
    // A source that stops at 60 of 100 declared bytes must not pass for a complete body, so
    // `upload_end` stays false and the transfer is aborted.
    if (end && length && total != *length) {
      CoreError short_body = CoreError::io_error(
          {IoKind::UnexpectedEof, fmt::format("the body ended after {} of {} bytes", total, *length)});
      multi->abort(t, short_body);
      co_return fail(short_body);
    }
    const bool last = end || (length && total == *length);
    bool wake = false;
    // The piece is kept until the queue has room. `done` is looked at on each pass, since a
    // finished transfer takes nothing more from the queue.
    for (;;) {
      {
        std::lock_guard lock(t->mutex);
        if (t->done) co_return Status{};
        if (t->upload.size() < detail::kSendAhead) {
          if (n > 0) {
            // A read may fill only part of the buffer; the queue must hold just the bytes that
            // were read.
            piece.resize(n);
            t->upload.push_back(std::move(piece));
          }
          // Set under the same lock as the last push, so libcurl's side cannot see an empty queue
          // and miss that it is final.
          if (last) t->upload_end = true;
          wake = t->send_paused;
          break;
        }
        t->pump_waiting = true;
      }
      auto woke = co_await t->on_space.wait(kTuple);
      auto& [ec] = woke;
      if (ec) co_return fail(CoreError::cancelled());
    }
    if (wake) multi->resume(t);
    if (last) co_return Status{};
  }
}

Task<void> wait_done(CurlTransferPtr t) {
  for (;;) {
    {
      std::lock_guard lock(t->mutex);
      if (t->done) co_return;
    }
    auto woke = co_await t->on_done.wait(kTuple);
    auto& [ec] = woke;
    if (ec) co_return;
  }
}

// The cancellation state belongs to the whole chain of awaiting coroutines, so this sees a
// cancellation aimed at the caller.
Task<bool> was_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// The text of a body in the charset its content type names; UTF-8 when none or unknown.
std::string decode_text(const Bytes& bytes, std::optional<std::string_view> content_type) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string charset;
  if (content_type) {
    std::string lower(*content_type);
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = lower.find("charset="); at != std::string::npos) {
      // The offset found in the lower-cased copy fits the original, as both have the same length;
      // 8 is the length of `charset=`. From `text/html; Charset="ISO-8859-1"; x=1` the steps below
      // leave ISO-8859-1.
      std::string_view v = std::string_view(*content_type).substr(at + 8);
      v = v.substr(0, v.find(';'));
      while (!v.empty() && (v.front() == '"' || v.front() == ' '))
        v.remove_prefix(1);
      while (!v.empty() && (v.back() == '"' || v.back() == ' '))
        v.remove_suffix(1);
      charset = v;
    }
  }
  if (charset.empty() || strcasecmp(charset.c_str(), "utf-8") == 0 ||
      strcasecmp(charset.c_str(), "utf8") == 0)
    return text::utf8_lossy(raw);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* from = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status)) return text::utf8_lossy(raw);
  // Four bytes is the longest UTF-8 form of a character, so 10 raw bytes get room for 44. Should
  // the conversion still run out of room, it reports an error and the raw bytes are read as UTF-8.
  std::string out(raw.size() * 4 + 4, '\0');
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, from, out.data(), static_cast<int32_t>(out.size()),
                                       raw.data(), static_cast<int32_t>(raw.size()), &status);
  // Closed before the status is looked at, so that both ways out release the converter.
  ucnv_close(from);
  if (U_FAILURE(status)) return text::utf8_lossy(raw);
  out.resize(static_cast<std::size_t>(n));
  return text::utf8_lossy(out);
}

}  // namespace

Status check_http_header(std::string_view name, std::string_view value) {
  if (name.empty()) return fail(CoreError::invalid("a header without a name"));
  for (unsigned char c : name)
    if (!is_tchar(c)) return fail(CoreError::invalid(fmt::format("invalid header name {:?}", name)));
  // Refusing CR and LF keeps a value from starting a header line of its own. Tabs, bytes from 0x80
  // up and an empty value pass.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      return fail(CoreError::invalid(fmt::format("the value of header {} holds control characters", name)));
  return {};
}

// ----- HttpResponse -----

HttpResponse::HttpResponse(std::shared_ptr<detail::CurlTransfer> t) : transfer_(std::move(t)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    // Takes over the old transfer, so that its destructor aborts an unfinished one at the end of
    // this block.
    HttpResponse dropped(std::move(*this));
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
  }
  return *this;
}

// A moved-from response holds no transfer and has nothing to abort. The lock is released before
// the multi is called.
HttpResponse::~HttpResponse() {
  if (!transfer_) return;
  bool done = false;
  {
    std::lock_guard lock(transfer_->mutex);
    done = transfer_->done;
  }
  if (!done)
    if (auto multi = transfer_->multi.lock()) multi->abort(transfer_, CoreError::cancelled());
}

// The view points into this response's own headers and is valid only while they are.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers_)
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0)
      return std::string_view(h.value);
  return std::nullopt;
}

Task<Result<OwnedChunk>> HttpResponse::next_piece() {
  if (!transfer_) co_return OwnedChunk{};
  CurlTransferPtr t = transfer_;
  for (;;) {
    OwnedChunk piece;
    bool got = false, resume = false;
    {
      std::lock_guard lock(t->mutex);
      // Queued pieces come before the end is looked at: a transfer that failed after delivering
      // three pieces still gives those three, then the failure.
      if (t->piece_ready()) {
        piece = std::move(t->body.front());
        t->body.pop_front();
        t->body_queued -= piece.len;
        if (t->body.empty()) t->partial_ripe = false;
        got = true;
        // Asks once per pause: the first piece that brings the queue below 2 MiB sets
        // `recv_resume_asked`, and the pieces taken after it do not ask again.
        if (t->recv_paused && !t->recv_resume_asked && t->body_queued < detail::kRecvLowWater) {
          t->recv_resume_asked = true;
          resume = true;
        }
      } else if (t->done) {
        if (t->failure) co_return fail(*t->failure);
        co_return OwnedChunk{};
      } else {
        // Set under the lock that found nothing ready, so bytes arriving from here on find a
        // reader waiting.
        t->reader_waiting = true;
      }
    }
    if (got) {
      if (resume)
        if (auto multi = t->multi.lock()) multi->resume(t);
      co_return piece;
    }
    auto woke = co_await t->on_body.wait(kTuple);
    auto& [ec] = woke;
    if (ec) {
      // A cancelled wait ends the whole transfer, not just this call; the rest of the body cannot
      // be read later.
      if (auto multi = t->multi.lock()) multi->abort(t, CoreError::cancelled());
      co_return fail(CoreError::cancelled());
    }
  }
}

Task<Result<bool>> HttpResponse::next_chunk_into(Bytes& piece) {
  piece.clear();
  ZAV_CO_TRY(OwnedChunk next, co_await next_piece());
  if (next.empty()) co_return false;
  // The copy must come before the block is given away below. `assign` can reuse the caller's
  // buffer from call to call.
  piece.assign(next.data(), next.data() + next.len);
  // The block is filled again by the network: the one handed back last is the first filled.
  std::lock_guard lock(transfer_->mutex);
  transfer_->spare.push_back(std::move(next.block));
  co_return true;
}

Task<Result<std::optional<Bytes>>> HttpResponse::next_chunk() {
  Bytes piece;
  ZAV_CO_TRY(const bool more, co_await next_chunk_into(piece));
  if (!more) co_return std::optional<Bytes>{};
  co_return std::optional<Bytes>(std::move(piece));
}

Task<Result<Bytes>> HttpResponse::read_all(std::size_t cap) {
  Bytes all;
  for (;;) {
    ZAV_CO_TRY(OwnedChunk piece, co_await next_piece());
    if (piece.empty()) co_return all;
    // Checked before the append, so `all` never grows past the cap. With a cap of 100 and 60 bytes
    // held, a piece of 40 fits and one of 41 fails.
    if (all.size() + piece.len > cap) {
      if (auto multi = transfer_->multi.lock()) multi->abort(transfer_, CoreError::cancelled());
      co_return fail(CoreError::protocol(fmt::format("the reply is larger than {} bytes", cap)));
    }
    all.insert(all.end(), piece.data(), piece.data() + piece.len);
  }
}

// Decodes only once the whole body is there, as a character of several bytes may be split between
// two pieces.
Task<Result<std::string>> HttpResponse::read_text(std::size_t cap) {
  ZAV_CO_TRY(Bytes all, co_await read_all(cap));
  co_return decode_text(all, header("Content-Type"));
}

// ----- HttpClient -----

Result<std::shared_ptr<HttpClient>> HttpClient::create(asio::any_io_executor executor,
                                                       HttpClientOptions options) {
  auto multi = detail::CurlMulti::create(std::move(executor));
  if (!multi)
    return fail(CoreError::connection(fmt::format("cannot set up HTTPS: {}", multi.error().detail)));
  // The constructor is private, which rules out make_shared; the shared_ptr is needed because send
  // calls shared_from_this.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(*multi), std::move(options)));
}

HttpClient::HttpClient(std::shared_ptr<detail::CurlMulti> multi, HttpClientOptions options)
    : multi_(std::move(multi)), options_(std::move(options)) {}

// Cannot run during a send, which holds a reference. A response may outlive the client, as its
// transfer refers to the multi only weakly.
HttpClient::~HttpClient() {
  multi_->shutdown();
}

Task<Result<HttpResponse>> HttpClient::send(HttpRequest request) {
  auto self = shared_from_this();  // a request in flight keeps its client
  // Taken from the first address and kept for all hops, so a chain begun on https cannot leave it
  // at a later one.
  const bool began_on_https = request.url.starts_with("https://");
  for (int hops = 0;; ++hops) {
    ZAV_CO_TRY(HttpResponse response, co_await send_once(request));
    if (!request.follow_redirects || !detail::is_followed_redirect(response.status())) co_return response;
    const auto location = response.header("Location");
    if (!location) co_return response;
    // `hops` counts the redirects already followed: ten are, and an eleventh fails, so at most 11
    // requests go out.
    if (hops == detail::kMaxRedirects)
      co_return fail(CoreError::protocol(fmt::format("more than {} redirects", detail::kMaxRedirects)));
    ZAV_CO_TRY(auto next, detail::redirected_request(request, response.status(), *location, began_on_https));
    if (!next) co_return response;  // cannot be repeated: the caller gets the redirect itself
    // `location` points into `response`, so it is used up before this pass ends. Dropping the
    // response then aborts what is left of its body.
    request = std::move(*next);
  }
}

Task<Result<HttpResponse>> HttpClient::send_once(HttpRequest& request) {
  using namespace asio::experimental::awaitable_operators;
  auto t = std::make_shared<CurlTransfer>();
  // A request that prepare refuses never reaches the multi.
  ZAV_CO_TRY_VOID(t->prepare(request, options_));
  t->multi = multi_;
  multi_->start(t);

  if (auto* stream = std::get_if<HttpStreamBody>(&request.body)) {
    // The pump may sit in a slow source after the transfer has ended, so it races the end. The
    // race returns only when both sides have stopped, and the source is then no longer in use.
    auto raced = co_await (pump_body(t, multi_, *stream->source, stream->length) || wait_done(t));
    if (co_await was_cancelled()) {
      multi_->abort(t, CoreError::cancelled());
      co_return fail(CoreError::cancelled());
    }
    // Index 0 means the pump finished first, and its error is the answer. If the transfer ended
    // first, the loop below judges by its head and failure.
    if (raced.index() == 0 && !std::get<0>(raced)) co_return fail(std::get<0>(raced).error());
  }

  for (;;) {
    {
      std::lock_guard lock(t->mutex);
      // Failed before a reply's head: the request itself failed. After one, the reply stands and
      // the failure comes after the body that arrived (however late this task got to look).
      if (t->done && t->failure && !t->head_ready) co_return fail(*t->failure);
      // The source (if any) is no longer read: the pump has ended. What remains of the body is
      // ours, so the reply's head is enough, even while the body is still going out.
      if (t->done || t->head_ready) {
        HttpResponse response(t);
        response.status_ = t->status;
        response.headers_ = t->headers;
        // Moving the response out leaves the local one without a transfer. Its destructor runs
        // with the mutex still held and would otherwise lock it a second time.
        co_return response;
      }
    }
    auto woke = co_await t->on_head.wait(kTuple);
    auto& [ec] = woke;
    if (ec) {
      multi_->abort(t, CoreError::cancelled());
      co_return fail(CoreError::cancelled());
    }
  }
}

}  // namespace zav
